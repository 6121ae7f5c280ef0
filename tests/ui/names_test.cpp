#include "main/ui/names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kw {
namespace {

// The model selects characters; a text field places its selection in UTF-16 units.
TEST(Names, CharactersCountAsTheTextFieldCountsThem) {
    const std::u16string lone(1, char16_t(0xD83D));
    struct Case {
        const char* what;
        std::string utf8;
        std::u16string utf16;
        int characters;
        int offset;
    };
    const Case cases[] = {
        {"nothing", "", u"", 3, 0},
        {"plain letters", "Pumpe", u"Pumpe", 3, 3},
        {"umlauts are one unit", "Lüfter", u"Lüfter", 6, 6},
        {"beyond the plane: two units", "\xF0\x9F\x92\xA1 an", u"\U0001F4A1 an", 2, 3},
        {"the whole of it", "\xF0\x9F\x92\xA1\xF0\x9F\x92\xA1", u"\U0001F4A1\U0001F4A1", 2, 4},
        {"past the end is the end", "ab", u"ab", 9, 2},
        {"none", "ab", u"ab", 0, 0},
        {"a high surrogate alone at the end", "", u"a" + lone, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf16Offset(c.utf16, c.characters), c.offset) << c.what;
        if (!c.utf8.empty()) {
            EXPECT_EQ(utf16Offset(c.utf16, characterCount(c.utf8)),
                      static_cast<int>(c.utf16.size()))
                << c.what << ": the model's length selects the whole text";
        }
    }
}

// What Home Assistant calls a channel is the tray item's caption without its action, also for a
// name that ends in the action's own words and for the caption before any name was set.
TEST(Names, TheTrayCaptionGivesBackTheName) {
    const struct {
        std::string caption;
        std::string name;
    } cases[] = {
        {trayCaptionForName("Pumpe", 2), "Pumpe"},
        {trayCaptionForName("", 2), "Kanal 3"},
        {trayCaptionForName("Licht an/aus", 0), "Licht an/aus"},
        {"Kanal 1", "Kanal 1"},
        {"an/aus", "an/aus"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(channelNameOfTrayCaption(c.caption), c.name) << c.caption;
}

}  // namespace

}  // namespace kw
