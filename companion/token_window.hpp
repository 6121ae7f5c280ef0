// Ruhewacht's window where the platform has none to give (Linux, the simulated machine): a
// "window procedure" is a token that stands for the companion, and power notices are handed to
// whatever procedure the window holds at that moment, as the system would hand them to a
// subclassed window.
#pragma once

#include <cstdint>
#include <string>

#include "platform/companion_window.hpp"
#include "platform/process.hpp"

namespace kw {

class TokenWindow : public CompanionWindowService {
public:
    static constexpr WindowHandle kWindow = 1;
    // What the window holds before the companion subclasses it, and what comes back when it
    // lets go: the default procedure, which answers every message with 0.
    static constexpr WindowProcRef kDefaultProcedure = 0x5000;
    static constexpr WindowProcRef kCompanionProcedure = 0x6000;

    // process ends the own process when the companion terminates itself.
    TokenWindow(ProcessService& process, std::string argumentText, std::uint32_t ownPid);

    // A message reaching the window.
    std::intptr_t deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam = 0);

    WindowProcRef procedureFor(CompanionWindowTarget& target) override;
    WindowProcRef setWindowProc(WindowHandle window, WindowProcRef proc) override;
    std::intptr_t callWindowProc(WindowProcRef proc, WindowHandle window, std::uint32_t message,
                                 std::uintptr_t wParam, std::intptr_t lParam) override;
    std::uint32_t windowProcessId(WindowHandle) override { return ownPid_; }
    ProcessHandle openProcess(std::uint32_t, bool, std::uint32_t pid) override { return pid; }
    // Only the own process can be ended here; any other handle is left alone.
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override;
    std::string argumentText() override { return argumentText_; }

    WindowProcRef installed() const { return installed_; }

private:
    ProcessService& process_;
    std::string argumentText_;
    std::uint32_t ownPid_;
    CompanionWindowTarget* target_ = nullptr;
    WindowProcRef installed_ = kDefaultProcedure;
    bool inCompanion_ = false;
};

}  // namespace kw
