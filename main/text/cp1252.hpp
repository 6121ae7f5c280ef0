// Conversion between the program's UTF-8 strings and Windows-1252, the single-byte code page
// of the settings file.
#pragma once

#include <string>
#include <string_view>

namespace kw {

// A character that Windows-1252 cannot hold, and each ill-formed UTF-8 sequence, becomes '?'.
std::string utf8ToCp1252(std::string_view utf8);

// Every byte has a character: the five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the C1 controls of the same value, so that they survive a round trip.
std::string cp1252ToUtf8(std::string_view cp1252);

}  // namespace kw
