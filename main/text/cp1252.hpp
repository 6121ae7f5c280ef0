// Conversion between the program's UTF-8 strings and Windows-1252: the code page of the tray
// icon's record, and the legacy code page of settings files where the system has none.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.hpp"

namespace kw {

// A character that Windows-1252 cannot hold, and each ill-formed UTF-8 sequence, becomes '?'.
std::string utf8ToCp1252(std::string_view utf8);

// Every byte has a character: the five bytes Windows leaves unassigned (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the C1 controls of the same value, so that they survive a round trip.
std::string cp1252ToUtf8(std::string_view cp1252);

// Whether the bytes are well-formed UTF-8 (plain ASCII is).
bool isUtf8(std::string_view bytes);

// Windows-1252 as the legacy code page: the Linux build's, and the tests'.
class Cp1252CodePage : public LegacyCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override;
    std::optional<std::string> fromUtf8(std::string_view utf8) const override;
};

const LegacyCodePage& windows1252();

}  // namespace kw
