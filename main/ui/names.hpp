// A channel's name field: display mode looks like a label, edit mode is a text field with its
// whole text selected; every change of the text gives the tray item its caption.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "main/core/value.hpp"

namespace kw {

inline constexpr std::string_view kNamePlaceholder = "[Hier klicken um Namen zu ändern]";
inline constexpr std::string_view kEmptyNameMarker = "<EMPTY>";
inline constexpr std::uint32_t kColorButtonFace = 0x8000000F;
inline constexpr std::uint32_t kColorWindow = 0x80000005;
inline constexpr int kNameToolTipIndex = 5;  // the one field that carries the tool tip

enum class Border { None, FixedSingle };

struct NameField {
    Value<std::string> text{std::string(kNamePlaceholder)};
    Value<bool> readOnly{false};
    Value<Border> border{Border::None};
    Value<std::uint32_t> backColor{kColorButtonFace};
    Value<int> selStart{0};
    Value<int> selLength{0};  // in characters

    void GotFocus();   // edit mode
    void LostFocus();  // display mode
    // What the user typed or pasted: a single-line field takes no line break.
    void edited(std::string_view typed);
};

// Each line break (CR LF, CR or LF) as one blank, so that what the field shows is what is saved.
std::string singleLine(std::string_view text);

// "<name> an/aus", or "Kanal <number> an/aus" for an empty name.
std::string trayCaptionForName(std::string_view name, int index);
// The channel's name as its tray item shows it, without what the item does ("an/aus").
std::string channelNameOfTrayCaption(std::string_view caption);
// The number of characters of a UTF-8 text, as a text field counts them.
int characterCount(std::string_view utf8);
// Where the first `characters` characters of a text end, in UTF-16 units, as a toolkit's text
// field counts: two for a character beyond the Basic Multilingual Plane. A lone high surrogate
// at the end counts as one; past the end is the end.
int utf16Offset(std::u16string_view text, int characters);

// The stored form: "<EMPTY>" stands for an empty name.
std::string nameFromStored(const std::string& stored);
std::string nameToStored(const std::string& name);

}  // namespace kw
