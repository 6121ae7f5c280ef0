/*
 * Creates a hidden top-level window and lets a target object take over its messages.
 * createCompanionWindow gives the window formProc; procedureFor then records the target and
 * returns companionProc, which setWindowProc installs in exchange for the previous procedure.
 * Messages now reach the target first, and callWindowProc hands them on to the procedure it is
 * given. Target and close callback are process-wide, because a window procedure carries no object
 * pointer.
 */
#include "platform/windows/companion_window_windows.hpp"

#include <windows.h>

#include "platform/windows/window_proc_windows.hpp"

namespace kw {
namespace {

CompanionWindowTarget* g_target = nullptr;
void (*g_onClose)(WindowHandle) = nullptr;

LRESULT CALLBACK companionProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Without a target, before procedureFor or after the destructor, the default handling answers.
    if (!g_target) return DefWindowProcA(window, message, wParam, lParam);
    return g_target->CompanionWindowProc(reinterpret_cast<WindowHandle>(window), message, wParam,
                                         lParam);
}

LRESULT CALLBACK formProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The form unloads while its window still exists, then the window goes.
            if (g_onClose) g_onClose(reinterpret_cast<WindowHandle>(window));
            // DestroyWindow sends WM_DESTROY before it returns, so the quit message is posted from
            // within this call. A window destroyed without WM_CLOSE ends the loop too, but skips
            // g_onClose.
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

CompanionWindowWindows::CompanionWindowWindows(std::string argumentText)
    : argumentText_(std::move(argumentText)) {}

CompanionWindowWindows::~CompanionWindowWindows() {
    // The window may outlive this object and still hold companionProc, which must then no longer
    // call the target.
    g_target = nullptr;
}

WindowProcRef CompanionWindowWindows::procedureFor(CompanionWindowTarget& target) {
    g_target = &target;
    return reinterpret_cast<WindowProcRef>(&companionProc);
}

WindowProcRef CompanionWindowWindows::setWindowProc(WindowHandle window, WindowProcRef proc) {
    return static_cast<WindowProcRef>(
        exchangeWindowProc(reinterpret_cast<HWND>(window), static_cast<LONG_PTR>(proc)));
}

std::intptr_t CompanionWindowWindows::callWindowProc(WindowProcRef proc, WindowHandle window,
                                                     std::uint32_t message, std::uintptr_t wParam,
                                                     std::intptr_t lParam) {
    HWND hwnd = reinterpret_cast<HWND>(window);
    // A failed subclassing left nothing to pass on to: the default handling answers.
    if (!proc) return DefWindowProcA(hwnd, message, wParam, lParam);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(proc), hwnd, message, wParam, lParam);
}

std::uint32_t CompanionWindowWindows::windowProcessId(WindowHandle window) {
    // Stays 0 when the window handle is not valid.
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(window), &pid);
    return pid;
}

ProcessHandle CompanionWindowWindows::openProcess(std::uint32_t access, bool inherit,
                                                  std::uint32_t pid) {
    return reinterpret_cast<ProcessHandle>(OpenProcess(access, inherit ? TRUE : FALSE, pid));
}

void CompanionWindowWindows::terminateProcess(ProcessHandle process, std::uint32_t exitCode) {
    // The handle needs the PROCESS_TERMINATE right. The call only starts the termination; the
    // process may still exist when it returns.
    TerminateProcess(reinterpret_cast<HANDLE>(process), exitCode);
}

WindowHandle createCompanionWindow(void (*onClose)(WindowHandle)) {
    // Set before the window exists, so that its first message already finds the callback. A later
    // call replaces it for earlier windows as well.
    g_onClose = onClose;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = formProc;
    cls.hInstance = instance;
    cls.lpszClassName = "Ruhewacht";
    cls.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(1));
    RegisterClassExA(&cls);
    // Not a message-only window: only top-level windows receive WM_POWERBROADCAST.
    HWND window = CreateWindowExA(0, "Ruhewacht", "Ruhewacht", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 312, 206, nullptr, nullptr, instance, nullptr);
    return reinterpret_cast<WindowHandle>(window);
}

}  // namespace kw
