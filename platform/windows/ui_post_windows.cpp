#include "platform/windows/ui_post_windows.hpp"

#include <utility>

namespace kw {
namespace {

constexpr UINT kRunWaiting = WM_APP + 0x51;
constexpr wchar_t kClassName[] = L"KanalwerkUiPost";

}  // namespace

UiPostWindows::UiPostWindows() {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &UiPostWindows::windowProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
    window_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              wc.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

UiPostWindows::~UiPostWindows() {
    if (window_) DestroyWindow(window_);
}

void UiPostWindows::post(std::function<void()> run) {
    bool first = false;
    {
        const std::lock_guard lock(mutex_);
        first = waiting_.empty();
        waiting_.push_back(std::move(run));
    }
    // One message for all that wait: the queue of the thread is not flooded.
    if (first) PostMessageW(window_, kRunWaiting, 0, 0);
}

void UiPostWindows::runWaiting() {
    std::deque<std::function<void()>> now;
    {
        const std::lock_guard lock(mutex_);
        now.swap(waiting_);
    }
    for (auto& run : now)
        run();
}

LRESULT CALLBACK UiPostWindows::windowProc(HWND window, UINT message, WPARAM wParam,
                                           LPARAM lParam) {
    if (message == kRunWaiting) {
        auto* self = reinterpret_cast<UiPostWindows*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self) self->runWaiting();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kw
