// The one rule by which the program reads a text as a number, and its two rounding conversions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kw {

// Blanks, tabs and line feeds are skipped anywhere; "&H"/"&O" read hexadecimal/octal digits
// (up to FFFF as signed 16-bit, up to FFFFFFFF as signed 32-bit, beyond that their full
// value); otherwise a decimal number with one period and an E or D exponent. Reading stops
// at the first character that cannot continue the number; no number at all is 0.
double NumberFromText(std::string_view text);

// Round half to even. An empty result means overflow: the number does not fit the target.
std::optional<std::int32_t> toInt32(double number);
std::optional<std::int16_t> toInt16(double number);
std::optional<std::uint8_t> toByte(double number);

}  // namespace kw
