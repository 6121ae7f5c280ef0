// The shell on Windows: the notification icon through Shell_NotifyIconA with the model's record
// in its first form, the tray menu as a pop-up, and the task list left to the window's owner.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "main/app/main_form.hpp"
#include "main/ui/tray_report.hpp"
#include "platform/shell.hpp"

namespace kw {

class MainWindowWindows;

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
