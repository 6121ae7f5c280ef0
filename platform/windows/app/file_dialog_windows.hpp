// The file-open dialog on Windows: the system's own (GetOpenFileName), modal on the window.
#pragma once

#include <windows.h>

#include "platform/shell.hpp"
#include "platform/windows/message_loop_windows.hpp"

namespace kw {

class FileDialogWindows : public FileDialogService {
public:
    void setOwner(HWND owner) { owner_ = owner; }
    // The blink timers keep ticking while the dialog is open.
    void setTimers(TimerWindows* timers) { timers_ = timers; }
    // "Name|patterns|Name|patterns|" becomes the dialog's filter; the first choice is preset.
    std::string openFile(const FileDialogSpec& spec) override;

private:
    HWND owner_ = nullptr;
    TimerWindows* timers_ = nullptr;
};

}  // namespace kw
