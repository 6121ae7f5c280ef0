/*
 * Checks that a companion process waits behind its window for the first resume from suspend, then
 * starts the main program again from the text it was given and ends itself. One fake stands in for
 * the window, process and report services and writes each recorded call to a single list, so the
 * tests can compare the order across all three. Loading the companion puts its procedure on the
 * window, and messages delivered to the fake then go through that procedure or the window's own.
 * Tests clear the list after loading, so the expected calls start with the message under test.
 */
#include "companion/companion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kw {
namespace {

// The handles, procedures and ids all differ, so a value passed in the wrong place shows up in the
// recorded text.
constexpr WindowHandle kWindow = 0x3A;
constexpr WindowProcRef kOwnProc = 0x4000;        // the window's procedure before subclassing
constexpr WindowProcRef kCompanionProc = 0xC0DE;  // what procedureFor hands out
constexpr std::uint32_t kPid = 4242;
constexpr ProcessHandle kProcess = 0x77;
// The complete argument text is the command line to start. The quotes belong to it and must
// survive unchanged.
const std::string kRestart = R"("D:\Steuerung\Kanalwerk.exe" -state:37 NOHIDE)";

// Digits are taken from the low end and inserted at the front: 58 gives A, then 3, so "3A". The
// loop body runs before the test, so 0 becomes "0" and not an empty text.
std::string hex(std::uintmax_t v) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), digits[v % 16]);
        v /= 16;
    } while (v != 0);
    return s;
}

// The window, the process and the report of one companion process, recording every call in
// order. Messages are delivered to whatever procedure the window has at the time.
class FakeCompanionPlatform : public CompanionWindowService,
                              public ProcessService,
                              public ReportService {
public:
    std::string arguments = kRestart;
    // Set to false to make startProgram fail. The attempt is still recorded.
    bool startSucceeds = true;
    std::vector<std::string> calls;

    // Takes the place of the system's message dispatch. After an unload or a destroy the message
    // goes straight to the window's own procedure and is recorded as "own", which tells it apart
    // from one forwarded through callWindowProc.
    std::intptr_t deliver(std::uint32_t message, std::uintptr_t wParam = 0,
                          std::intptr_t lParam = 0) {
        if (current_ == kCompanionProc && target_)
            return target_->CompanionWindowProc(kWindow, message, wParam, lParam);
        calls.push_back("own " + hex(message));
        return ownResult(message);
    }
    // A result that depends on the message and is never 0 here, so a forwarded answer can be told
    // from the companion's own 0.
    static std::intptr_t ownResult(std::uint32_t message) { return 1000 + message; }

    // Keeps a plain pointer, so the companion has to live as long as messages are delivered. The
    // call is not recorded and therefore missing from the expected lists.
    WindowProcRef procedureFor(CompanionWindowTarget& target) override {
        target_ = &target;
        return kCompanionProc;
    }
    // Returns the procedure it replaces, as the system call does. The companion needs that value
    // for forwarding and for restoring.
    WindowProcRef setWindowProc(WindowHandle window, WindowProcRef proc) override {
        calls.push_back("setWindowProc " + hex(window) + " " + hex(proc));
        const WindowProcRef previous = current_;
        current_ = proc;
        return previous;
    }
    std::intptr_t callWindowProc(WindowProcRef proc, WindowHandle window, std::uint32_t message,
                                 std::uintptr_t wParam, std::intptr_t lParam) override {
        calls.push_back("callWindowProc " + hex(proc) + " " + hex(window) + " " + hex(message) +
                        " " + hex(wParam) + " " + hex(static_cast<std::uintptr_t>(lParam)));
        // Forwarding to anything but the window's own procedure yields -1, which fails the
        // comparison of results as well.
        return proc == kOwnProc ? ownResult(message) : -1;
    }
    std::uint32_t windowProcessId(WindowHandle window) override {
        calls.push_back("windowProcessId " + hex(window));
        return kPid;
    }
    ProcessHandle openProcess(std::uint32_t access, bool inherit, std::uint32_t pid) override {
        calls.push_back("openProcess " + hex(access) + " " + (inherit ? "1" : "0") + " " +
                        std::to_string(pid));
        return kProcess;
    }
    // Only records the call. Unlike a real process the test runs on, so it can check what later
    // messages do.
    void terminateProcess(ProcessHandle process, std::uint32_t exitCode) override {
        calls.push_back("terminateProcess " + hex(process) + " " + std::to_string(exitCode));
    }
    std::string argumentText() override { return arguments; }
    bool startProgram(const std::string& commandLine, int showValue) override {
        calls.push_back("startProgram " + commandLine + " " + std::to_string(showValue));
        return startSucceeds;
    }
    // Returns to the caller too, so the companion itself must make sure that nothing follows.
    void endProcess(int exitCode) override {
        calls.push_back("endProcess " + std::to_string(exitCode));
    }
    void sleepMs(int ms) override { calls.push_back("sleepMs " + std::to_string(ms)); }
    void report(const std::string& message) override { calls.push_back("report " + message); }

private:
    WindowProcRef current_ = kOwnProc;
    CompanionWindowTarget* target_ = nullptr;
};

using Calls = std::vector<std::string>;

// The new program has to be started before the process is terminated, as nothing runs afterwards.
// Show value 2 is minimised, 1F0FFF is full process access, and 4242 is the id the window
// reported.
const Calls kRestartAndEnd = {
    "startProgram " + kRestart + " 2",
    "windowProcessId 3A",
    "openProcess 1F0FFF 0 4242",
    "terminateProcess 77 0",
};

class CompanionTest : public ::testing::Test {
protected:
    // Loading records one setWindowProc call. It is dropped here so that each test sees only its
    // own.
    void SetUp() override {
        companion.load(kWindow);
        platform.calls.clear();
    }
    // Declared before the companion, which holds on to it: members are built in this order and
    // destroyed in reverse.
    FakeCompanionPlatform platform;
    Companion companion{platform, platform, platform};
};

TEST(CompanionSubclass, KeepsThePreviousProcedureFromLoadOn) {
    FakeCompanionPlatform platform;
    Companion companion{platform, platform, platform};
    EXPECT_EQ(companion.PreviousWindowProc(), 0u);

    companion.load(kWindow);
    EXPECT_EQ(companion.PreviousWindowProc(), kOwnProc);
    companion.unload(kWindow);
    // The stored procedure survives the unload, so a message still under way has somewhere to go.
    EXPECT_EQ(companion.PreviousWindowProc(), kOwnProc);
    EXPECT_EQ(platform.calls, (Calls{"setWindowProc 3A C0DE", "setWindowProc 3A 4000"}));

    // Unloaded from outside: a resume goes to the window's own procedure, nothing restarts.
    platform.calls.clear();
    EXPECT_EQ(platform.deliver(kWmPowerBroadcast, 7), FakeCompanionPlatform::ownResult(0x218));
    EXPECT_EQ(platform.calls, (Calls{"own 218"}));
}

TEST_F(CompanionTest, PassesEveryOtherMessageOnAndKeepsWaiting) {
    // The topmost bit of a pointer-sized value. Combined with 7 it catches a comparison that looks
    // only at the lower half.
    constexpr std::uintptr_t kHighBit = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);
    struct Case {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    // Near misses: 0x106 has 6 in its low byte and 0x10218 has 0x218 in its low 16 bits. Comparing
    // a shortened value would take either for a real resume.
    const Case cases[] = {
        {kWmPowerBroadcast, 4, 0},   // suspend again
        {kWmPowerBroadcast, 5, 0},   // standby
        {kWmPowerBroadcast, 18, 0},  // automatic resume
        {kWmPowerBroadcast, 0, 0x55},
        {kWmPowerBroadcast, 10, -1},
        {kWmPowerBroadcast, 0x106, 0},  // the whole wParam counts
        {kWmPowerBroadcast, kHighBit | 7, 0},
        {0x219, 7, 0},    // another message with a resume value
        {0x10218, 7, 0},  // the whole message number counts
        {0x10, 0, 0},     // WM_CLOSE
        {0x1, 8, 0},      // WM_CREATE
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.message) + " " + hex(c.wParam));
        platform.calls.clear();
        EXPECT_EQ(platform.deliver(c.message, c.wParam, c.lParam),
                  FakeCompanionPlatform::ownResult(c.message));
        // Message and both parameters must arrive unchanged. An lParam of -1 is recorded as all F
        // digits of the pointer width.
        EXPECT_EQ(platform.calls,
                  (Calls{"callWindowProc 4000 3A " + hex(c.message) + " " + hex(c.wParam) + " " +
                         hex(static_cast<std::uintptr_t>(c.lParam))}));
    }
    // Still waiting after all of them: the next resume restarts.
    platform.calls.clear();
    platform.deliver(kWmPowerBroadcast, 7);
    EXPECT_EQ(platform.calls, kRestartAndEnd);
}

TEST(CompanionResume, TheFirstResumeRestartsOnceAndNothingReachesItLater) {
    // 6, 7 and 8 all count as a resume. Each gets a fresh companion, because one restarts only
    // once.
    for (std::uintptr_t resume : {6u, 7u, 8u}) {
        SCOPED_TRACE(resume);
        FakeCompanionPlatform platform;
        Companion companion{platform, platform, platform};
        companion.load(kWindow);
        platform.calls.clear();

        EXPECT_EQ(platform.deliver(kWmPowerBroadcast, resume), 0);
        platform.deliver(kWmPowerBroadcast, 7);
        platform.deliver(kWmPowerBroadcast, 6);
        // Even the destroy message is swallowed after the restart: the expected list holds neither
        // a restored procedure nor a forwarded call.
        platform.deliver(kWmDestroy);
        platform.deliver(0x10);
        EXPECT_EQ(platform.calls, kRestartAndEnd);
    }
}

TEST_F(CompanionTest, DestroyRestoresThePreviousProcedureBeforePassingItOn) {
    // The restore must come first: the destroy message is then passed on explicitly, and the
    // following 0x82 reaches the window's own procedure without the companion.
    EXPECT_EQ(platform.deliver(kWmDestroy, 0, 0), FakeCompanionPlatform::ownResult(kWmDestroy));
    EXPECT_EQ(platform.deliver(0x82), FakeCompanionPlatform::ownResult(0x82));  // WM_NCDESTROY
    EXPECT_EQ(platform.calls,
              (Calls{"setWindowProc 3A 4000", "callWindowProc 4000 3A 2 0 0", "own 82"}));
    EXPECT_EQ(companion.PreviousWindowProc(), kOwnProc);
}

TEST(CompanionFailure, NothingToRestartIsReportedOnceAndEndsWithExitCodeOne) {
    struct Case {
        const char* what;
        std::string arguments;
        bool startSucceeds;
        Calls expected;
    };
    // The trailing blank is deliberate: the line must be handed over and reported exactly as
    // received.
    const std::string unstartable = R"("D:\Fehlt\Kanalwerk.exe" -state:37 )";
    const std::string noLine = "report Keine Befehlszeile zum Neustart von Kanalwerk erhalten.";
    // Without a line no start is attempted, so the report comes first. With a line that fails, the
    // attempt precedes the report. Both end with exit code 1.
    const Case cases[] = {
        {"started by hand without arguments", "", true, {noLine, "endProcess 1"}},
        {"blanks only", "  \t ", true, {noLine, "endProcess 1"}},
        {"a line that cannot be started",
         unstartable,
         false,
         {"startProgram " + unstartable + " 2",
          "report Kanalwerk konnte nicht gestartet werden: " + unstartable, "endProcess 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeCompanionPlatform platform;
        platform.arguments = c.arguments;
        platform.startSucceeds = c.startSucceeds;
        Companion companion{platform, platform, platform};
        companion.load(kWindow);
        platform.calls.clear();

        // Suspends change nothing; the first resume fails, later ones find the process ending.
        platform.deliver(kWmPowerBroadcast, 4);
        // Removes the forwarded suspend, leaving only what the resumes cause.
        platform.calls.clear();
        // The failed resume is answered with 0 as well and is not passed on.
        EXPECT_EQ(platform.deliver(kWmPowerBroadcast, 6), 0);
        platform.deliver(kWmPowerBroadcast, 7);
        platform.deliver(kWmPowerBroadcast, 8);
        EXPECT_EQ(platform.calls, c.expected);
    }
}

TEST(CompanionPair, EachStartsTheTextItWasHanded) {
    FakeCompanionPlatform first;
    FakeCompanionPlatform second;
    first.arguments = R"("D:\Steuerung\Kanalwerk.exe" -state:37 )";
    // The repeated switch must reach the new process as it stands. The companion does not parse or
    // tidy the text.
    second.arguments = R"("D:\Steuerung\Kanalwerk.exe" -state:5 -state:37 )";
    Companion a{first, first, first};
    Companion b{second, second, second};
    a.load(kWindow);
    b.load(kWindow);

    for (FakeCompanionPlatform* p : {&first, &second}) {
        p->calls.clear();
        p->deliver(kWmPowerBroadcast, 7);
    }
    EXPECT_EQ(first.calls.front(), "startProgram " + first.arguments + " 2");
    EXPECT_EQ(second.calls.front(), "startProgram " + second.arguments + " 2");
    // Only the number of steps is compared here, since the start line differs from the shared
    // list.
    EXPECT_EQ(first.calls.size(), kRestartAndEnd.size());
    EXPECT_EQ(second.calls.size(), kRestartAndEnd.size());
}

}  // namespace
}  // namespace kw
