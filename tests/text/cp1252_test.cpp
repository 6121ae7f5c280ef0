/*
 * Pins the conversion between Windows-1252 bytes and UTF-8 in both directions. The round trip over
 * all 256 byte values shows that no byte is lost, while the two tables fix exact results. From
 * UTF-8, whatever has no byte of its own becomes a question mark; in the other direction each byte
 * value has a character.
 */
#include "main/text/cp1252.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kw {
namespace {

TEST(Cp1252, UpperControlRangeHoldsTheWindowsCharacters) {
    std::string bytes;
    for (int b = 0x80; b <= 0x9F; ++b)
        bytes += static_cast<char>(b);
    // The five unassigned bytes stand as C1 controls between the printable ones.
    const std::string expected =
        "€\u0081‚ƒ„…†‡ˆ‰Š‹Œ\u008DŽ\u008F"
        "\u0090‘’“”•–—˜™š›œ\u009DžŸ";
    EXPECT_EQ(cp1252ToUtf8(bytes), expected);
    EXPECT_EQ(utf8ToCp1252(expected), bytes);
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    // The counter is an int because an unsigned char would wrap from 0xFF to 0 and never end the
    // loop.
    for (int b = 0; b <= 0xFF; ++b) {
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(byte)), byte) << "byte " << b;
    }
}

TEST(Cp1252, ConvertsFromUtf8) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    // The number of question marks matters. A character without a byte gives one, and so does a
    // sequence cut short, such as E2 82 before x. Bytes that cannot form a valid sequence give one
    // each, so the surrogate ED A0 80 gives three.
    const Case cases[] = {
        {"empty", "", ""},
        {"ascii with controls", "Port=378\r\n\t", "Port=378\r\n\t"},
        {"nul is a character", std::string("a\0b", 3), std::string("a\0b", 3)},
        {"latin-1 half", "ä Ä ß \u00A0 ÿ", "\xE4 \xC4 \xDF \xA0 \xFF"},
        {"windows specials", "€ “x” – Ÿ", "\x80 \x93x\x94 \x96 \x9F"},
        {"unassigned bytes' controls", "\u0081\u009D", "\x81\x9D"},
        {"other C1 controls", "\u0080\u0085\u009F", "???"},
        {"outside the code page", "Ā中", "??"},
        {"outside the basic plane", "a\U0001F600b", "a?b"},
        {"lone continuation bytes", "\x80\xBF", "??"},
        {"truncated at the end", "ab\xC3", "ab?"},
        {"truncated before ascii", "\xE2\x82x", "?x"},
        {"truncated before a character", "\xE2\x82\xC3\xA4", "?\xE4"},
        {"overlong encodings", "\xC0\xAF\xE0\x80\xAF", "?????"},
        {"surrogate", "\xED\xA0\x80", "???"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????"},
        {"bytes that never occur", "\xF5\xFE\xFF", "???"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8ToCp1252(c.utf8), c.expected) << c.name;
    }
}

TEST(Cp1252, ConvertsToUtf8) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"[Captions]\r\n", "[Captions]\r\n"},
        {"zu \xE4ndern", "zu ändern"},
        {"\xA0\xC0\xFF", "\u00A0Àÿ"},
        {"\x80\x9F", "€Ÿ"},
        {"\x8D\x90", "\u008D\u0090"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cp1252ToUtf8(c.bytes), c.expected) << c.bytes;
    }
}

}  // namespace
}  // namespace kw
