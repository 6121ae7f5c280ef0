// Leaving a window out of the task bar on X11: the EWMH state _NET_WM_STATE_SKIP_TASKBAR, which
// Qt 6.4 offers no call for (Qt::Tool would do it too, but makes a utility window of it).
#pragma once

class QWidget;

namespace kw {

// Sets the state on the window's own property when it is not mapped (Qt keeps states it finds
// there when it maps the window) and asks the window manager for it when it is. Does nothing
// on other platforms (Wayland, offscreen), and returns whether it could act.
bool leaveOutOfTaskBar(QWidget* window);
// The same, the other way: the window is listed again.
bool backIntoTaskBar(QWidget* window);

}  // namespace kw
