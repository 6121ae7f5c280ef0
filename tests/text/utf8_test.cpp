#include "main/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace kw
