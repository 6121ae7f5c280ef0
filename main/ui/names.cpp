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

std::string trayCaptionForName(std::string_view name, int index) {
    if (name.empty()) return "Kanal " + std::to_string(index + 1) + " an/aus";
    return std::string(name) + " an/aus";
}

int characterCount(std::string_view utf8) {
    int n = 0;
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string nameFromStored(const std::string& stored) {
    return stored == kEmptyNameMarker ? std::string() : stored;
}

std::string nameToStored(const std::string& name) {
    return name.empty() ? std::string(kEmptyNameMarker) : name;
}

}  // namespace kw
