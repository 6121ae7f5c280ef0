#include "main/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kw {
namespace {

TEST(Ascii, LetterCaseChangesOnlyAsciiLetters) {
    EXPECT_EQ(lowerAscii("MQTT Host-1 \xC3\x84\xC3\xA4 [Z@]"), "mqtt host-1 \xC3\x84\xC3\xA4 [z@]");
    EXPECT_EQ(upperAscii("nohide \xC3\xA4\xC3\x84 {a`z}"), "NOHIDE \xC3\xA4\xC3\x84 {A`Z}");
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"", "", true},
        {"General", "gENERAL", true},
        {"ON", "on", true},
        {"ON", "ON ", false},
        {"ON", "O", false},
        {"@", "`", false},  // 0x40 and 0x60 differ by the case bit, but are no letters
        {"[", "{", false},
        {"\xC3\x84", "\xC3\xA4", false},  // Ä and ä: beyond ASCII nothing is folded
    };
    for (const Case& c : cases)
        EXPECT_EQ(equalsIgnoringCase(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
}

TEST(Ascii, TrimmingTakesBlanksTabsAndLineEndsAtEitherEnd) {
    struct Case {
        const char* text;
        const char* trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {" \t\r\n", ""},
        {"toggle", "toggle"},
        {" toggle\r\n", "toggle"},
        {"\tAll on\t", "All on"},
        {"\vx\f", "\vx\f"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // a no-break space is no blank here
    };
    for (const Case& c : cases)
        EXPECT_EQ(trimBlanks(c.text), c.trimmed) << c.text;
}

}  // namespace
}  // namespace kw
