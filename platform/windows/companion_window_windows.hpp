// Ruhewacht's hidden window on Windows: a real top-level window (a message-only one would get no
// power broadcasts), subclassed with the companion's procedure.
#pragma once

#include <string>

#include "platform/companion_window.hpp"

namespace kw {

class CompanionWindowWindows : public CompanionWindowService {
public:
    explicit CompanionWindowWindows(std::string argumentText);
    ~CompanionWindowWindows() override;
    CompanionWindowWindows(const CompanionWindowWindows&) = delete;
    CompanionWindowWindows& operator=(const CompanionWindowWindows&) = delete;

    // One companion per process: the procedure a window holds is a plain function, which finds
    // its target here.
    WindowProcRef procedureFor(CompanionWindowTarget& target) override;
    WindowProcRef setWindowProc(WindowHandle window, WindowProcRef proc) override;
    std::intptr_t callWindowProc(WindowProcRef proc, WindowHandle window, std::uint32_t message,
                                 std::uintptr_t wParam, std::intptr_t lParam) override;
    std::uint32_t windowProcessId(WindowHandle window) override;
    ProcessHandle openProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override;
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override;
    std::string argumentText() override { return argumentText_; }

private:
    std::string argumentText_;
};

// The hidden window: class and caption "Ruhewacht", never shown. Its own procedure ends the
// message loop when the window is destroyed; `onClose` runs first when it is closed from outside
// (the form's unload).
WindowHandle createCompanionWindow(void (*onClose)(WindowHandle));

}  // namespace kw
