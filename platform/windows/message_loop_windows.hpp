// The one loop of the user-interface thread: window messages, and the blink timers' ticks
// between them, never inside another handler.
#pragma once

#include <windows.h>

namespace kw {

class TimerWindows;

// Runs until WM_QUIT and gives its exit code. `dialog` (may be null) gets the keyboard
// navigation of a dialog: Tab, Shift+Tab, the arrow keys among radio groups.
int runMessageLoop(TimerWindows* timers, HWND dialog);

// A modal loop of the system (a menu, moving the window, the file dialog) runs its own message
// loop and never reaches the one above: while one runs, a thread timer lets the blink timers
// tick there too, as the system's own timers would. Nested uses count.
class ModalTicks {
public:
    explicit ModalTicks(TimerWindows* timers);
    ~ModalTicks();
    ModalTicks(const ModalTicks&) = delete;
    ModalTicks& operator=(const ModalTicks&) = delete;

private:
    TimerWindows* timers_;
};

}  // namespace kw
