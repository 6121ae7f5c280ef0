// Whether the toolkit will find a display, asked before it is made: Qt aborts on a display it
// cannot reach, with a hint to reinstall it.
#pragma once

#include <string>

namespace kw {

struct DisplayCheck {
    std::string problem;   // one line for standard error; empty when a display can be reached
    std::string platform;  // "xcb" or "wayland" when only that one of two set displays works
};

// From DISPLAY, WAYLAND_DISPLAY, XDG_RUNTIME_DIR and QT_QPA_PLATFORM; the X display is opened
// as Qt will open it. A platform that is neither X11 nor Wayland (offscreen, say) is not asked.
DisplayCheck checkDisplay();

}  // namespace kw
