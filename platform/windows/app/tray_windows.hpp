// The shell on Windows: the notification icon through Shell_NotifyIconA with the model's record
// in its first form, the tray menu as a pop-up, and the task list left to the window's owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/tray_report.hpp"
#include "platform/shell.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/message_loop_windows.hpp"

namespace kw {

inline constexpr const char* kTrayWindowClass = "KanalwerkTray";
inline constexpr UINT kTrayCallbackMessage = WM_MOUSEMOVE;
inline constexpr UINT kFirstMenuCommand = 0x100;

// The picture box that receives the tray icon's callbacks and the tray menu's commands, as a
// hidden top-level window. It owns the main window, and an owned window has no task bar button
// of its own, so it is made before the main window.
class TrayWindowWindows {
public:
    explicit TrayWindowWindows(HINSTANCE instance);
    ~TrayWindowWindows();
    TrayWindowWindows(const TrayWindowWindows&) = delete;
    TrayWindowWindows& operator=(const TrayWindowWindows&) = delete;

    HWND hwnd() const { return hwnd_; }
    void setEvents(WindowEvents* events) { events_ = events; }
    // The blink timers keep ticking while the tray menu is open.
    void setTimers(TimerWindows* timers) { timers_ = timers; }

private:
    static LRESULT CALLBACK proc(HWND, UINT, WPARAM, LPARAM);
    LRESULT on(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd_ = nullptr;
    WindowEvents* events_ = nullptr;
    TimerWindows* timers_ = nullptr;
    std::vector<std::unique_ptr<ModalTicks>> modal_;
};

class TrayWindows : public ShellService {
public:
    // Each add of the icon lets the reports that wait for it come.
    TrayWindows(MainWindowWindows& window, TrayReport& report);
    ~TrayWindows() override;
    TrayWindows(const TrayWindows&) = delete;
    TrayWindows& operator=(const TrayWindows&) = delete;

    // The menu's items follow the model's captions and check marks from now on.
    void attach(MainForm& form);

    std::uint32_t registerWindowMessage(const std::string& name) override;
    // NIM_ADD and NIM_DELETE with the record as the model filled it; cbSize is that of the
    // record's first form on this system (88 bytes on 32-bit Windows, 104 on 64-bit).
    bool notifyIcon(std::uint32_t message, const TrayIconData& data) override;
    void hideFromTaskList() override;
    void popUpTrayMenu() override;

    // A balloon on the icon, sent with a separate, larger record (the model's stays as it is).
    bool balloon(const std::string& text);
    HMENU menu() const { return menu_; }

private:
    MainWindowWindows& window_;
    TrayReport& report_;
    HMENU menu_ = nullptr;
    bool iconShown_ = false;
    TrayIconData last_{};
};

}  // namespace kw
