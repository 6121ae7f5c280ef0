// Ruhewacht's window procedure: it waits for the resume, starts its own argument text (the main
// program with the handed-over state) and ends its process.
#pragma once

#include <cstdint>

#include "platform/companion_window.hpp"
#include "platform/process.hpp"

namespace kw {

// Exit code when there was nothing that could be restarted; the ordinary end is 0.
inline constexpr int kCompanionFailureExit = 1;

class Companion final : public CompanionWindowTarget {
public:
    Companion(CompanionWindowService& window, ProcessService& process, ReportService& report);
    // The platform holds on to this object as the target of the installed procedure.
    Companion(const Companion&) = delete;
    Companion& operator=(const Companion&) = delete;

    // The form's two events.
    void load(WindowHandle window) { SubclassWindow(window); }
    void unload(WindowHandle window) { UnsubclassWindow(window); }

    void SubclassWindow(WindowHandle window);
    void UnsubclassWindow(WindowHandle window);
    std::intptr_t CompanionWindowProc(WindowHandle window, std::uint32_t message,
                                      std::uintptr_t wParam, std::intptr_t lParam) override;

    // The procedure SubclassWindow replaced: 0 before it ran, never cleared.
    WindowProcRef PreviousWindowProc() const { return previousWindowProc_; }

private:
    void restart(WindowHandle window);
    void TerminateSelf(WindowHandle window);

    CompanionWindowService& window_;
    ProcessService& process_;
    ReportService& report_;
    WindowProcRef previousWindowProc_ = 0;
    // Set at the first resume: the process is ending from then on, even where the platform (the
    // simulation) returns from ending it and goes on delivering messages.
    bool ended_ = false;
};

}  // namespace kw
