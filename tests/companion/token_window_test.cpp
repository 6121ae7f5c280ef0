// Ruhewacht's window without a window: the procedure the companion installs gets the power
// messages, the default one answers everything else, and the companion ends its own process.
#include "companion/token_window.hpp"

#include <gtest/gtest.h>

#include "companion/companion.hpp"
#include "platform/sim/sim_services.hpp"

namespace kw {
namespace {

// Any id will do, as long as the id next to it can serve as a foreign process.
constexpr std::uint32_t kOwnPid = 4242;
constexpr auto kWindow = TokenWindow::kWindow;

// The order of the members matters: the window is built on the process, and the companion on all
// three others. Moving one up would hand out a reference to an object not yet built.
struct Companionship {
    explicit Companionship(std::string arguments = "\"/opt/kw/kanalwerk\" -state:5 NOHIDE")
        : window(process, std::move(arguments), kOwnPid), companion(window, process, report) {}
    sim::SimProcess process;
    sim::SimReport report;
    TokenWindow window;
    Companion companion;
};

TEST(TokenWindow, NothingHappensBeforeTheCompanionSubclasses) {
    Companionship c;
    EXPECT_EQ(c.window.installed(), TokenWindow::kDefaultProcedure);
    // The default procedure answers a resume with 0 and starts nothing.
    EXPECT_EQ(c.window.deliver(kWmPowerBroadcast, 7), std::intptr_t(0));
    EXPECT_TRUE(c.process.starts.empty());
    EXPECT_FALSE(c.process.ended);
}

TEST(TokenWindow, AResumeRestartsTheMainProgramAndEndsTheOwnProcess) {
    struct Case {
        const char* name;
        std::uint32_t wParam;
        bool restarts;
    };
    const Case cases[] = {{"suspend", 4, false}, {"resume by the user", 7, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Companionship c;
        c.companion.load(kWindow);
        EXPECT_EQ(c.window.installed(), TokenWindow::kCompanionProcedure);
        c.window.deliver(kWmPowerBroadcast, k.wParam);
        EXPECT_EQ(c.process.ended, k.restarts);
        if (!k.restarts) {
            EXPECT_TRUE(c.process.starts.empty());
            // A suspend leaves no start to inspect, so the checks below would fail on an empty
            // list.
            continue;
        }
        ASSERT_EQ(c.process.starts.size(), std::size_t(1));
        EXPECT_EQ(c.process.starts[0].commandLine,
                  std::string("\"/opt/kw/kanalwerk\" -state:5 NOHIDE"));
        EXPECT_EQ(c.process.exitCode, 0);
    }
}

TEST(TokenWindow, LetGoTheDefaultProcedureAnswersAgain) {
    Companionship c;
    c.companion.load(kWindow);
    c.companion.unload(kWindow);
    EXPECT_EQ(c.window.installed(), TokenWindow::kDefaultProcedure);
    // The same resume that restarts while subclassed has no effect once the companion has let go.
    c.window.deliver(kWmPowerBroadcast, 7);
    EXPECT_TRUE(c.process.starts.empty());
    EXPECT_FALSE(c.process.ended);
}

TEST(TokenWindow, OnlyTheOwnProcessCanBeEnded) {
    Companionship c;
    EXPECT_EQ(c.window.windowProcessId(kWindow), kOwnPid);
    // A handle opened for a foreign id must end nothing. The same call with the own id does, and
    // passes its exit code on.
    c.window.terminateProcess(c.window.openProcess(kProcessAllAccess, false, kOwnPid + 1), 3);
    EXPECT_FALSE(c.process.ended);
    c.window.terminateProcess(c.window.openProcess(kProcessAllAccess, false, kOwnPid), 3);
    EXPECT_TRUE(c.process.ended);
    EXPECT_EQ(c.process.exitCode, 3);
}

TEST(TokenWindow, SubclassingTwiceDoesNotGoRound) {
    Companionship c;
    c.companion.load(kWindow);
    // The second load gets the companion's own procedure back as the previous one. Forwarding
    // blindly to it would call itself without end.
    c.companion.load(kWindow);
    // Its own procedure is now the previous one too; any other message must still come back.
    EXPECT_EQ(c.window.deliver(0x0400, 1, 2), std::intptr_t(0));
    c.window.deliver(kWmPowerBroadcast, 7);
    // One resume still means one start, however often the window was subclassed.
    EXPECT_EQ(c.process.starts.size(), std::size_t(1));
}

TEST(TokenWindow, OnlyKnownProceduresGoOnTheWindow) {
    Companionship c;
    // A refusal returns 0 and leaves the installed procedure alone. That goes for an unknown
    // procedure and for a known one on another window.
    EXPECT_EQ(c.window.setWindowProc(kWindow, 0x1234), WindowProcRef(0));
    EXPECT_EQ(c.window.setWindowProc(kWindow + 1, TokenWindow::kDefaultProcedure),
              WindowProcRef(0));
    EXPECT_EQ(c.window.installed(), TokenWindow::kDefaultProcedure);
}

}  // namespace
}  // namespace kw
