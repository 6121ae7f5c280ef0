/*
 * Fills the record for a tray icon and turns what the icon reports back into an action. A
 * callback's X goes through mouseMessageFromTwips first; decodeTrayCallback expects the message
 * number that this gives.
 */
#include "main/ui/tray.hpp"

#include <algorithm>
#include <cmath>

#include "main/text/cp1252.hpp"

namespace kw {

TrayIconData makeTrayIconData(std::uintptr_t trayWindow, std::uintptr_t icon,
                              std::string_view tip) {
    std::string text = utf8ToCp1252(tip);
    if (text.empty() || text.back() != '\0') text.push_back('\0');
    // 63 bytes and their NUL just fit. A longer tip keeps its first 63 bytes, and the NUL
    // overwrites the 64th.
    if (text.size() > 64) {
        text.resize(64);
        text.back() = '\0';
    }
    TrayIconData d;
    d.cbSize = kTrayRecordSize;
    d.hWnd = trayWindow;
    d.uID = kTrayIconId;
    d.uFlags = kTrayFlags;
    d.uCallbackMessage = kWmMouseMove;
    d.hIcon = icon;
    d.szTip.fill(' ');
    std::copy(text.begin(), text.end(), d.szTip.begin());
    return d;
}

TrayAction decodeTrayCallback(std::uint32_t mouseMessage) {
    switch (mouseMessage) {
        case kWmLButtonDblClk:
        case kWmRButtonDblClk:
            return TrayAction::ShowWindow;
        case kWmRButtonDown:
            return TrayAction::OpenMenu;
        default:
            return TrayAction::None;
    }
}

std::uint32_t mouseMessageFromTwips(double x, double twipsPerPixel) {
    const double m = std::round(x / twipsPerPixel);
    // At 15 twips per pixel, 7725 gives 515, which is 0x203. NaN and values out of range give 0,
    // which decodes to None, since casting them would be undefined.
    return m >= 0 && m <= 4294967295.0 ? static_cast<std::uint32_t>(m) : 0;
}

}  // namespace kw
