// Work handed to the user-interface thread from any other thread: a message-only window whose
// posted message runs what waits, in the message loop that already runs.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace kw {

class UiPostWindows {
public:
    UiPostWindows();
    ~UiPostWindows();
    UiPostWindows(const UiPostWindows&) = delete;
    UiPostWindows& operator=(const UiPostWindows&) = delete;

    // Callable from any thread; `run` runs later on the thread that made this object.
    void post(std::function<void()> run);

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runWaiting();

    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace kw
