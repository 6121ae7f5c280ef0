// The sleep delay lock across the handoff. logind lets the machine sleep as soon as the last
// delay lock goes, and the main program's goes when it ends right after starting the companion;
// a companion not yet listening would then miss the resume. So the companion inherits the
// main program's lock and lets it go once it listens itself.
#pragma once

#include <functional>

#include "platform/linux/process_linux.hpp"

namespace kw {

inline constexpr char kSleepLockVariable[] = "KW_SLEEP_LOCK_FD";

// Main program: the process service the model gets. Every start hands the lock held at that
// moment to the started program; the command line stays exactly as the model built it.
class SleepLockHandoverLinux : public ProcessService {
public:
    SleepLockHandoverLinux(ProcessLinux& process, std::function<int()> currentLockFd);

    bool startProgram(const std::string& commandLine, int showValue) override;
    [[noreturn]] void endProcess(int exitCode) override {
        process_.ProcessLinux::endProcess(exitCode);
    }
    void sleepMs(int ms) override { process_.sleepMs(ms); }

private:
    ProcessLinux& process_;
    std::function<int()> currentLockFd_;
};

// Companion: the lock inherited from the main program, held until the companion listens.
class InheritedSleepLockLinux {
public:
    // Takes the descriptor the variable names and removes the variable, so that the main
    // program the companion restarts sees none. Only an open pipe above standard error counts:
    // anything else was not handed over and is left alone. It changes the environment, so call
    // it first thing in main, before any thread runs.
    static InheritedSleepLockLinux adopt(const char* variable = kSleepLockVariable);

    InheritedSleepLockLinux() = default;
    InheritedSleepLockLinux(InheritedSleepLockLinux&& other) noexcept;
    InheritedSleepLockLinux& operator=(InheritedSleepLockLinux&& other) noexcept;
    ~InheritedSleepLockLinux() { release(); }

    bool held() const { return fd_ >= 0; }
    void release();

private:
    explicit InheritedSleepLockLinux(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace kw
