#include "platform/windows/message_loop_windows.hpp"

#include <vector>

#include "platform/windows/timer_windows.hpp"

namespace kw {
namespace {

// Each timer that is due ticks once; a tick may stop or restart any timer, so each handle is
// looked up afresh.
void fireDue(TimerWindows& timers, HANDLE first) {
    if (first) timers.fired(first);
    for (HANDLE h : timers.handles())
        if (h != first && WaitForSingleObject(h, 0) == WAIT_OBJECT_0) timers.fired(h);
}

TimerWindows* g_modalTimers = nullptr;
int g_modalDepth = 0;
UINT_PTR g_modalTimer = 0;

void CALLBACK modalTick(HWND, UINT, UINT_PTR, DWORD) {
    if (g_modalTimers) fireDue(*g_modalTimers, nullptr);
}

}  // namespace

ModalTicks::ModalTicks(TimerWindows* timers) : timers_(timers) {
    if (!timers_) return;
    g_modalTimers = timers_;
    if (g_modalDepth++ == 0) g_modalTimer = SetTimer(nullptr, 0, USER_TIMER_MINIMUM, modalTick);
}

ModalTicks::~ModalTicks() {
    if (!timers_) return;
    if (--g_modalDepth == 0 && g_modalTimer) {
        KillTimer(nullptr, g_modalTimer);
        g_modalTimer = 0;
    }
}

int runMessageLoop(TimerWindows* timers, HWND dialog) {
    for (;;) {
        const std::vector<void*> handles = timers ? timers->handles() : std::vector<void*>();
        const DWORD count = static_cast<DWORD>(handles.size());
        const DWORD woke = MsgWaitForMultipleObjectsEx(count, handles.data(), INFINITE, QS_ALLINPUT,
                                                       MWMO_INPUTAVAILABLE);
        if (timers && woke < WAIT_OBJECT_0 + count) fireDue(*timers, handles[woke - WAIT_OBJECT_0]);
        // Messages waiting are handled before the next wait, so that a fast timer cannot starve
        // the user's input.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
            if (dialog && IsDialogMessageW(dialog, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

}  // namespace kw
