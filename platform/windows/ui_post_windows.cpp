#include "platform/windows/ui_post_windows.hpp"

#include <string>
#include <utility>

#include "platform/mqtt.hpp"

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

PrivateFile readPrivateFileWindows(const std::string& path) {
    PrivateFile out;
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return out;
    // A pipe or a device at the name is no password file.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        CloseHandle(file);
        out.outcome = PrivateFile::Outcome::NotAFile;
        return out;
    }
    char buffer[4096];
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    if (!ok) return out;
    out.text.assign(buffer, got);
    out.outcome = PrivateFile::Outcome::Read;
    return out;
}

}  // namespace kw
