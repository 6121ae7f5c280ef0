// The strict reader for a whole number that comes from outside the window: a switch, a broker's
// message, a setting. The text is the number and nothing else, or there is none; what the user
// types into a field is read by NumberFromText, which takes what it can.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kw {

struct WholeNumberRule {
    std::uint32_t least = 0;
    std::uint32_t most = 0;
    bool hex = false;  // also "&H" or "&h" and hexadecimal digits, as the fields read them
};

// Decimal digits (or, with `hex`, "&H" and hexadecimal digits), nothing before, between or
// after them: no blank, sign, period or exponent. Leading zeros count as digits, and there are
// at most as many digits as `most` has in decimal: "007" and "&H0FF" are bytes, "0007" is none,
// and "01" is no channel of 1 to 8.
std::optional<std::uint32_t> readWholeNumber(std::string_view text, WholeNumberRule rule);

}  // namespace kw
