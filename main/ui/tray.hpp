// The notification-area icon: filling its record (the record itself belongs to the shell
// service), decoding its callback, and the tray menu's items, all free of any toolkit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace kw {

inline constexpr std::uint32_t kTrayRecordSize = 88;
inline constexpr std::uint32_t kTrayIconId = 1;
inline constexpr std::uint32_t kTrayFlags = 7;  // NIF_MESSAGE | NIF_ICON | NIF_TIP
inline constexpr std::uint32_t kWmMouseMove = 0x200;
inline constexpr std::uint32_t kWmLButtonDblClk = 0x203;
inline constexpr std::uint32_t kWmRButtonDown = 0x204;
inline constexpr std::uint32_t kWmRButtonDblClk = 0x206;

// The tip ends in one NUL, then spaces to 64 characters; a tip that would not leave room for
// its NUL is cut so that the field still ends in one.
TrayIconData makeTrayIconData(std::uintptr_t trayWindow, std::uintptr_t icon, std::string_view tip);

enum class TrayAction { None, ShowWindow, OpenMenu };
// The mouse message that happened over the icon, as the callback reports it.
TrayAction decodeTrayCallback(std::uint32_t mouseMessage);
// The callback arrives as a mouse movement whose X, in twips, is the message number in pixels.
std::uint32_t mouseMessageFromTwips(double x, double twipsPerPixel);

enum class TrayItemKind { Channel, Separator, Show, Exit };

struct TrayItemSpec {
    std::string_view name;
    TrayItemKind kind;
    int channel;  // for channel items, else -1
    std::string_view initialCaption;
};

inline constexpr std::array<TrayItemSpec, 12> kTrayMenu{{
    {"mnuChannel", TrayItemKind::Channel, 0, "Kanal 1"},
    {"mnuChannel", TrayItemKind::Channel, 1, "Kanal 2"},
    {"mnuChannel", TrayItemKind::Channel, 2, "Kanal 3"},
    {"mnuChannel", TrayItemKind::Channel, 3, "Kanal 4"},
    {"mnuChannel", TrayItemKind::Channel, 4, "Kanal 5"},
    {"mnuChannel", TrayItemKind::Channel, 5, "Kanal 6"},
    {"mnuChannel", TrayItemKind::Channel, 6, "Kanal 7"},
    {"mnuChannel", TrayItemKind::Channel, 7, "Kanal 8"},
    {"mnuNothing2", TrayItemKind::Separator, -1, ""},
    {"mnuTrayShow", TrayItemKind::Show, -1, "Öffnen"},
    {"mnuNothing1", TrayItemKind::Separator, -1, ""},
    {"mnuTrayExit", TrayItemKind::Exit, -1, "Ende"},
}};

}  // namespace kw
