/*
 * Holds the conversion between UTF-8 and Windows-1252 to tables of exact bytes. The first tests
 * take Cp1252ToUtf8 and Utf8ToCp1252 alone, in both directions and over ill-formed input. The
 * later ones take Utf8ToProfileText and ProfileTextToUtf8, which choose an encoding for a whole
 * value according to the ProfileText form, so the same input is expected twice, once per form. The
 * tests share no state and can run in any order.
 */
#include "main/settings/cp1252.hpp"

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
    EXPECT_EQ(Cp1252ToUtf8(bytes), expected);
    EXPECT_EQ(Utf8ToCp1252(expected), bytes);
}

TEST(Cp1252, EveryByteSurvivesARoundTrip) {
    // The counter is an int, since an unsigned char would wrap from 0xFF to 0 and the loop would
    // not end.
    for (int b = 0; b <= 0xFF; ++b) {
        // The count-and-character constructor keeps byte 0 as a string of length one.
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(byte)), byte) << "byte " << b;
    }
}

TEST(Cp1252, ConvertsFromUtf8) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string expected;
    };
    // Ill-formed input yields one '?' per byte, except that a sequence cut short counts once as
    // far as it was well begun: E2 82 before 'x' gives a single '?', whereas ED A0 80 gives three
    // because A0 cannot follow ED. A well-formed character without a place gives one '?' whatever
    // its length, as the four bytes of U+1F600 do.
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
        EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected) << c.name;
    }
}

TEST(Cp1252, ConvertsToUtf8) {
    struct Case {
        std::string bytes;
        std::string expected;
    };
    // The unassigned bytes 8D and 90 come out as the control characters of the same number, so
    // nothing is lost in this direction.
    const Case cases[] = {
        {"", ""},
        {"[Captions]\r\n", "[Captions]\r\n"},
        {"zu \xE4ndern", "zu ändern"},
        {"\xA0\xC0\xFF", "\u00A0Àÿ"},
        {"\x80\x9F", "€Ÿ"},
        {"\x8D\x90", "\u008D\u0090"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Cp1252ToUtf8(c.bytes), c.expected) << c.bytes;
    }
}

// Both ways of holding the program's strings: Windows-1252 alone (the Windows form), and on Linux
// UTF-8 for what Windows-1252 cannot hold.
TEST(ProfileText, WritesWindows1252WhereItHoldsTheValueAndUtf8ElseOnlyWhereAllowed) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string cp1252;  // the Windows form
        std::string onLinux;  // with Cp1252OrUtf8
    };
    // A literal is split after \xFC because the hex escape would take the following 'f' as a
    // further digit.
    const Case cases[] = {
        {"ascii", "Port=378", "Port=378", "Port=378"},
        {"held by Windows-1252", "Lüfter €", "L\xFC" "fter \x80", "L\xFC" "fter \x80"},
        {"one character outside", "ä€☃", "\xE4\x80?", "ä€☃"},
        {"a Cyrillic path", "/home/me/Снимки/a.png",
         "/home/me/" + std::string(6, '?') + "/a.png", "/home/me/Снимки/a.png"},
        {"outside the basic plane", "a\U0001F600b", "a?b", "a\U0001F600b"},
        {"a C1 control Windows-1252 lacks", "\u0085", "?", "\u0085"},
        // Its Windows-1252 bytes C3 A4 would read back as "ä": UTF-8 keeps it as it is.
        {"Windows-1252 bytes that form UTF-8", "Ã¤", "\xC3\xA4", "Ã¤"},
        {"Windows-1252 bytes that form no UTF-8", "Ã", "\xC3", "\xC3"},
        {"ill-formed input, held otherwise", "ä\xFF", "\xE4?", "\xE4?"},
        {"ill-formed input beside a character outside", "☃\xFF\xE2\x82", "??" "?", "☃??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToProfileText(c.utf8, ProfileText::Cp1252), c.cp1252);
        EXPECT_EQ(Utf8ToProfileText(c.utf8, ProfileText::Cp1252OrUtf8), c.onLinux);
        // What Linux writes reads back as it was, ill-formed input as '?'.
        const std::string back =
            ProfileTextToUtf8(Utf8ToProfileText(c.utf8, ProfileText::Cp1252OrUtf8),
                              ProfileText::Cp1252OrUtf8);
        // Ill-formed input cannot come back unchanged, so there a second conversion must settle:
        // "ä" followed by FF is written as E4 3F, reads back as "ä?" and is written as E4 3F
        // again.
        if (IsUtf8(c.utf8)) {
            EXPECT_EQ(back, c.utf8);
        } else {
            EXPECT_EQ(Utf8ToProfileText(back, ProfileText::Cp1252OrUtf8), c.onLinux);
        }
    }
}

TEST(ProfileText, ReadsUtf8OnlyWhereAllowedAndTheBytesAreUtf8) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string cp1252;
        std::string onLinux;
    };
    // The form is chosen for all the bytes together: C3 A4 alone reads as "ä" on Linux, but with a
    // stray E4 behind it the same two bytes read as "Ã¤".
    const Case cases[] = {
        {"ascii", "Chn_0", "Chn_0", "Chn_0"},
        {"an old Windows-1252 name", "K\xFC" "che \x80", "Küche €", "Küche €"},
        {"UTF-8", "\xC3\xA4\xE2\x82\xAC\xE2\x98\x83", "Ã¤â‚¬â˜ƒ", "ä€☃"},
        {"one byte that is no UTF-8 makes all of it Windows-1252", "\xC3\xA4\xE4", "Ã¤ä",
         "Ã¤ä"},
        {"a lone lead byte", "\xC3", "Ã", "Ã"},
        {"an overlong form is no UTF-8", "\xC0\xAF", "À¯", "À¯"},
        {"the unassigned bytes", "\x81\x8D", "\u0081\u008D", "\u0081\u008D"},
        // The ambiguity: old Windows-1252 bytes that happen to form UTF-8 read as UTF-8.
        {"Windows-1252 Ã¤", "\xC3\xA4", "Ã¤", "ä"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProfileTextToUtf8(c.bytes, ProfileText::Cp1252), c.cp1252);
        EXPECT_EQ(ProfileTextToUtf8(c.bytes, ProfileText::Cp1252OrUtf8), c.onLinux);
    }
}

}  // namespace
}  // namespace kw
