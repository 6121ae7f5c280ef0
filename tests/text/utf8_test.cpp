#include "main/text/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace kw {
namespace {

TEST(Utf8Cut, KeepsWholeCharacters) {
    struct Case {
        std::string text;
        std::size_t count;
        std::size_t bytes, characters;
    };
    const Case cases[] = {
        {"", 5, 0, 0},
        {"378", 0, 0, 0},
        {"378", 2, 2, 2},
        {"378", 3, 3, 3},
        {"378", 9, 3, 3},                    // fewer characters than asked for
        {"Kühl", 2, 3, 2},                   // two bytes
        {"Kühl", 1, 1, 1},                   // before the character, not inside it
        {"a€b", 2, 4, 2},                    // three bytes
        {"\xF0\x9F\x92\xA1x", 1, 4, 1},      // four bytes (U+1F4A1)
        {"\xED\xA0\x80!", 1, 3, 1},          // a lone surrogate as the UTF-16 files give it
        {"\x80\x80x", 1, 2, 1},              // continuation bytes with no lead: one character
        {"a\xC3", 2, 2, 2},                  // a lead without its continuation at the end
        {std::string(33, 'x'), 32, 32, 32},  // the port report's start of a long text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Utf8Cut cut = utf8Cut(c.text, c.count);
        EXPECT_EQ(cut.bytes, c.bytes);
        EXPECT_EQ(cut.characters, c.characters);
    }
}

// Each character as U+XXXX, each ill-formed piece as the bytes it passed over, in brackets.
std::string decoded(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        char buffer[16];
        if (const auto cp = decodeUtf8(text, pos)) {
            std::snprintf(buffer, sizeof buffer, "U+%04X ", static_cast<unsigned>(*cp));
            out += buffer;
        } else {
            out += '[';
            for (std::size_t i = start; i < pos; ++i) {
                std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(text[i]));
                out += buffer;
            }
            out += "] ";
        }
    }
    return out;
}

TEST(DecodeUtf8, ReadsCharactersAndPassesOverABrokenOneAsItsLongestStart) {
    struct Case {
        std::string text;
        std::string read;
    };
    const Case cases[] = {
        {"", ""},
        {"a\x7F", "U+0061 U+007F "},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x92\xA1", "U+00E4 U+20AC U+1F4A1 "},
        {"\xF4\x8F\xBF\xBF", "U+10FFFF "},
        {"\xF4\x90\x80\x80", "[F4] [90] [80] [80] "},  // beyond U+10FFFF
        {"\xC0\xAF", "[C0] [AF] "},                    // overlong '/'
        {"\xE0\x80\xAF", "[E0] [80] [AF] "},           // overlong '/'
        {"\xED\xA0\x80", "[ED] [A0] [80] "},           // a lone surrogate
        {"\xE2\x82"
         "A",
         "[E282] U+0041 "},             // cut off: the next character stays
        {"\xF0\x9F\x92", "[F09F92] "},  // cut off by the end
        {"\x80\xBF", "[80] [BF] "},     // continuation bytes with no lead
        {"\xF8\x88\x80\x80\x80", "[F8] [88] [80] [80] [80] "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decoded(c.text), c.read) << testing::PrintToString(c.text);
}

}  // namespace
}  // namespace kw
