#include "companion/token_window.hpp"

namespace kw {

TokenWindow::TokenWindow(ProcessService& process, std::string argumentText, std::uint32_t ownPid)
    : process_(process), argumentText_(std::move(argumentText)), ownPid_(ownPid) {}

std::intptr_t TokenWindow::deliver(std::uint32_t message, std::uintptr_t wParam,
                                   std::intptr_t lParam) {
    return callWindowProc(installed_, kWindow, message, wParam, lParam);
}

WindowProcRef TokenWindow::procedureFor(CompanionWindowTarget& target) {
    target_ = &target;
    return kCompanionProcedure;
}

WindowProcRef TokenWindow::setWindowProc(WindowHandle window, WindowProcRef proc) {
    // Only known procedures can be installed, on the one window there is.
    if (window != kWindow || (proc != kDefaultProcedure && proc != kCompanionProcedure)) return 0;
    const WindowProcRef previous = installed_;
    installed_ = proc;
    return previous;
}

std::intptr_t TokenWindow::callWindowProc(WindowProcRef proc, WindowHandle window,
                                          std::uint32_t message, std::uintptr_t wParam,
                                          std::intptr_t lParam) {
    // A companion that subclassed twice would find itself as its own previous procedure;
    // the chain ends in the default procedure instead of going round.
    if (proc != kCompanionProcedure || !target_ || inCompanion_) return 0;
    inCompanion_ = true;
    const std::intptr_t result = target_->CompanionWindowProc(window, message, wParam, lParam);
    inCompanion_ = false;
    return result;
}

void TokenWindow::terminateProcess(ProcessHandle process, std::uint32_t exitCode) {
    if (process == ownPid_) process_.endProcess(static_cast<int>(exitCode));
}

}  // namespace kw
