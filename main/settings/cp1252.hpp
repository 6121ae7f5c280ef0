// Conversion between the program's UTF-8 strings and Windows-1252, the single-byte code page
// of the settings file.
#pragma once

#include <string>
#include <string_view>

namespace kw {

// A character that Windows-1252 cannot hold, and each ill-formed UTF-8 sequence, becomes '?'.
std::string Utf8ToCp1252(std::string_view utf8);

// Every byte has a character: the five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the C1 controls of the same value, so that they survive a round trip.
std::string Cp1252ToUtf8(std::string_view cp1252);

// Whether the bytes are well-formed UTF-8 (plain ASCII is).
bool IsUtf8(std::string_view bytes);

// How the settings file holds the program's strings. Windows-1252 alone is the Windows form. A
// system without an ANSI code page (Linux) would lose every name and path outside it, so there a
// value Windows-1252 cannot hold is kept as UTF-8 and read back as such; all else stays
// Windows-1252, so files written before read as they did.
enum class ProfileText { Cp1252, Cp1252OrUtf8 };

// The file's bytes for a string. With Cp1252OrUtf8 a value goes as UTF-8 when Windows-1252
// cannot hold it, and also when its Windows-1252 bytes would read back as UTF-8 (as those of
// "Ã¤" would), so that what is written reads back unchanged. Ill-formed UTF-8 gives '?'.
std::string Utf8ToProfileText(std::string_view utf8, ProfileText text);

// The string for the file's bytes. With Cp1252OrUtf8, bytes that are UTF-8 and not plain ASCII
// are taken as UTF-8; all others, with Cp1252 all bytes, as Windows-1252. So old bytes that
// happen to form UTF-8 (Windows-1252 "Ã¤" is C3 A4) read as UTF-8 ("ä").
std::string ProfileTextToUtf8(std::string_view bytes, ProfileText text);

}  // namespace kw
