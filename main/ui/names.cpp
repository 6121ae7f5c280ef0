#include "main/ui/names.hpp"

namespace kw {

void NameField::GotFocus() {
    readOnly = false;
    border = Border::FixedSingle;
    backColor = kColorWindow;
    selStart = 0;
    selLength = characterCount(text.get());
}

void NameField::LostFocus() {
    readOnly = true;
    border = Border::None;
    backColor = kColorButtonFace;
    selLength = 0;
}

void NameField::edited(std::string_view typed) {
    text = singleLine(typed);
}

std::string singleLine(std::string_view text) {
    std::string line;
    line.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Steps over the LF of a pair while c still holds the CR, so "a\r\nb" gives "a b" with one
        // blank.
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        line.push_back(c == '\r' || c == '\n' ? ' ' : c);
    }
    return line;
}

namespace {
constexpr std::string_view kTrayAction = " an/aus";
}

std::string trayCaptionForName(std::string_view name, int index) {
    std::string caption = name.empty() ? "Kanal " + std::to_string(index + 1) : std::string(name);
    return caption.append(kTrayAction);
}

std::string channelNameOfTrayCaption(std::string_view caption) {
    if (caption.size() >= kTrayAction.size() &&
        caption.substr(caption.size() - kTrayAction.size()) == kTrayAction)
        caption.remove_suffix(kTrayAction.size());
    return std::string(caption);
}

int characterCount(std::string_view utf8) {
    int n = 0;
    // UTF-8 continuation bytes (10xxxxxx) are passed over, so a two-byte "ä" counts as 1.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

int utf16Offset(std::u16string_view text, int characters) {
    const int size = static_cast<int>(text.size());
    int offset = 0;
    for (int n = 0; n < characters && offset < size; ++n) {
        const char16_t unit = text[static_cast<std::size_t>(offset)];
        offset += unit >= 0xD800 && unit <= 0xDBFF && offset + 1 < size ? 2 : 1;
    }
    return offset;
}

std::string nameFromStored(const std::string& stored) {
    return stored == kEmptyNameMarker ? std::string() : stored;
}

std::string nameToStored(const std::string& name) {
    return name.empty() ? std::string(kEmptyNameMarker) : name;
}

}  // namespace kw
