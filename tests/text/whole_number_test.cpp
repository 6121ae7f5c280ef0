#include "main/text/whole_number.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kw {
namespace {

TEST(ReadWholeNumber, TheWholeTextIsTheNumberOrThereIsNone) {
    constexpr WholeNumberRule byte{0, 255, true};
    constexpr WholeNumberRule decimalByte{0, 255};
    constexpr WholeNumberRule port{1, 65535};
    constexpr WholeNumberRule channel{1, 8};
    constexpr WholeNumberRule widest{0, 4294967295u};
    const auto none = std::optional<std::uint32_t>();
    struct Case {
        std::string text;
        WholeNumberRule rule;
        std::optional<std::uint32_t> number;
    };
    const Case cases[] = {
        {"0", byte, 0},
        {"129", byte, 129},
        {"255", byte, 255},
        {"007", byte, 7},  // leading zeros, up to the width of the largest value
        {"0007", byte, none},
        {"256", byte, none},
        {"1000", byte, none},
        {"&HFF", byte, 255},
        {"&h0a", byte, 10},
        {"&H0FF", byte, 255},  // three digits, as many as 255 has
        {"&H00FF", byte, none},
        {"&H100", byte, none},
        {"&H", byte, none},
        {"&HG", byte, none},
        {"&O7", byte, none},  // octal is for the fields alone
        {"&HFF", decimalByte, none},
        {"ff", byte, none},
        {"", byte, none},
        {" 5", byte, none},
        {"5 ", byte, none},
        {"5\n", byte, none},
        {"-1", byte, none},
        {"+1", byte, none},
        {"-0", byte, none},
        {"12abc", byte, none},
        {"2.5", byte, none},
        {"1e2", byte, none},
        {"1,5", byte, none},
        {std::string("1\0", 2), byte, none},
        {"\xEF\xBC\x95", byte, none},  // a full-width 5
        {"\xD9\xA5", byte, none},      // an Arabic-Indic 5
        {"5\xC2\xA0", byte, none},     // a no-break space after it
        {std::string(1 << 20, '1'), byte, none},
        {"1883", port, 1883},
        {"65535", port, 65535},
        {"01883", port, 1883},
        {"0", port, none},
        {"65536", port, none},
        {"99999", port, none},
        {"1", channel, 1},
        {"8", channel, 8},
        {"0", channel, none},
        {"9", channel, none},
        {"01", channel, none},
        {"4294967295", widest, 4294967295u},
        {"4294967296", widest, none},  // beyond 32 bits: no wrap to 0
        {"9999999999", widest, none},
        {"18446744073709551617", widest, none},  // wraps a 64-bit sum to 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 24));
        EXPECT_EQ(readWholeNumber(c.text, c.rule), c.number);
    }
}

}  // namespace
}  // namespace kw
