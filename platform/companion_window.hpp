// The companion's hidden window as the platform gives it: its window procedure, the process that
// owns it and the companion's own argument text. Shaped after the Win32 calls, so that build maps
// each one to one call and others can fake them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/messages.hpp"

namespace kw {

using WindowHandle = std::uintptr_t;
// A window procedure as SetWindowLong stores it; 0 is none.
using WindowProcRef = std::uintptr_t;
using ProcessHandle = std::uintptr_t;

inline constexpr std::uint32_t kProcessAllAccess = 0x1F0FFF;

// What the installed procedure hands every message to.
class CompanionWindowTarget {
public:
    virtual std::intptr_t CompanionWindowProc(WindowHandle window, std::uint32_t message,
                                              std::uintptr_t wParam, std::intptr_t lParam) = 0;

protected:
    ~CompanionWindowTarget() = default;
};

class CompanionWindowService {
public:
    virtual ~CompanionWindowService() = default;
    // A procedure of the platform that passes each message to target, for setWindowProc. A
    // window procedure is a plain function address, so the platform keeps the target for it.
    virtual WindowProcRef procedureFor(CompanionWindowTarget& target) = 0;
    // SetWindowLong(window, GWL_WNDPROC, proc): gives the procedure it replaced, 0 on failure.
    virtual WindowProcRef setWindowProc(WindowHandle window, WindowProcRef proc) = 0;
    // CallWindowProc: runs proc for the message and gives its result.
    virtual std::intptr_t callWindowProc(WindowProcRef proc, WindowHandle window,
                                         std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) = 0;
    // GetWindowThreadProcessId: the id of the process that owns the window.
    virtual std::uint32_t windowProcessId(WindowHandle window) = 0;
    virtual ProcessHandle openProcess(std::uint32_t access, bool inherit, std::uint32_t pid) = 0;
    // Does not return for the own process on a real platform; a simulation records it and
    // returns, so the caller acts on nothing after it.
    virtual void terminateProcess(ProcessHandle process, std::uint32_t exitCode) = 0;
    // The text that followed the companion's path on its command line, read when it is needed.
    virtual std::string argumentText() = 0;
};

}  // namespace kw
