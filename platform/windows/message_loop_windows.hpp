// The one loop of the user-interface thread: window messages, and the blink timers' ticks
// between them, never inside another handler.
#pragma once

#include <windows.h>

namespace kw {

class TimerWindows;

// Runs until WM_QUIT and gives its exit code. `dialog` (may be null) gets the keyboard
// navigation of a dialog: Tab, Shift+Tab, the arrow keys among radio groups.
int RunMessageLoop(TimerWindows* timers, HWND dialog);

}  // namespace kw
