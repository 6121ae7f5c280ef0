// A channel button's face: a symbol picture and its path, or the channel number as caption.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "main/core/relay_bank.hpp"
#include "main/core/value.hpp"
#include "platform/shell.hpp"

namespace kw {

inline constexpr std::string_view kSymbolDialogTitle = "Icon laden";
inline constexpr std::string_view kSymbolDialogFilter =
    "Alle unterstützten Typen (*.ico, *.gif)|*.ico;*.gif|Alle Dateien (*.*)|*.*|";

// Without a symbol a channel button shows its number.
inline constexpr std::array<std::string_view, kChannels> kChannelNumbers{"1", "2", "3", "4",
                                                                         "5", "6", "7", "8"};

struct ButtonFace {
    explicit ButtonFace(int index) : caption(std::string(kChannelNumbers[index])) {}

    Value<PictureRef> picture;
    Value<std::string> tag;  // the symbol path
    Value<std::string> caption;
};

// Puts the symbol at `path` on the face. A file that cannot be loaded keeps its path, so that
// it is saved back and the user's choice is not lost, and shows the placeholder picture.
void showSymbol(ButtonFace& face, PictureService& pictures, const std::string& path);
void clearSymbol(ButtonFace& face, int index);

}  // namespace kw
