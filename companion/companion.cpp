#include "companion/companion.hpp"

#include <string>

namespace kw {

namespace {

bool blanksOnly(const std::string& text) {
    return text.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

Companion::Companion(CompanionWindowService& window, ProcessService& process, ReportService& report)
    : window_(window), process_(process), report_(report) {}

void Companion::SubclassWindow(WindowHandle window) {
    previousWindowProc_ = window_.setWindowProc(window, window_.procedureFor(*this));
}

void Companion::UnsubclassWindow(WindowHandle window) {
    window_.setWindowProc(window, previousWindowProc_);
}

std::intptr_t Companion::CompanionWindowProc(WindowHandle window, std::uint32_t message,
                                             std::uintptr_t wParam, std::intptr_t lParam) {
    if (ended_) return 0;
    if (message == kWmDestroy) UnsubclassWindow(window);
    if (message == kWmPowerBroadcast && isResume(wParam)) {
        restart(window);
        return 0;
    }
    return window_.callWindowProc(previousWindowProc_, window, message, wParam, lParam);
}

void Companion::restart(WindowHandle window) {
    // The first resume is the only one acted on, whatever comes of it.
    ended_ = true;
    const std::string commandLine = window_.argumentText();
    // Started by hand, or with a line that names nothing: the user learns of it, and the exit
    // code tells a caller that the main program did not come back.
    if (blanksOnly(commandLine)) {
        report_.report("Keine Befehlszeile zum Neustart von Kanalwerk erhalten.");
        process_.endProcess(kCompanionFailureExit);
        return;
    }
    if (!process_.startProgram(commandLine, kShowMinimized)) {
        report_.report("Kanalwerk konnte nicht gestartet werden: " + commandLine);
        process_.endProcess(kCompanionFailureExit);
        return;
    }
    TerminateSelf(window);
}

void Companion::TerminateSelf(WindowHandle window) {
    const std::uint32_t pid = window_.windowProcessId(window);
    const ProcessHandle process = window_.openProcess(kProcessAllAccess, false, pid);
    window_.terminateProcess(process, 0);
}

}  // namespace kw
