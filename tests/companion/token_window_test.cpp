// Ruhewacht's window without a window: the procedure the companion installs gets the power
// messages, the default one answers everything else, and the companion ends its own process.
#include <QtTest>

#include "companion/companion.hpp"
#include "platform/linux/app/companion_window_linux.hpp"
#include "platform/sim/sim_services.hpp"

namespace kw::test {

class CompanionWindowTest : public QObject {
    Q_OBJECT

private slots:
    void nothingHappensBeforeTheCompanionSubclasses();
    void aResumeRestartsTheMainProgramAndEndsTheOwnProcess_data();
    void aResumeRestartsTheMainProgramAndEndsTheOwnProcess();
    void letGoTheDefaultProcedureAnswersAgain();
    void onlyTheOwnProcessCanBeEnded();
    void subclassingTwiceDoesNotGoRound();
    void onlyKnownProceduresGoOnTheWindow();
};

namespace {

constexpr std::uint32_t kOwnPid = 4242;
constexpr auto kWindow = LinuxCompanionWindow::kWindow;

struct Companionship {
    explicit Companionship(std::string arguments = "\"/opt/kw/kanalwerk\" -state:5 NOHIDE")
        : window(process, std::move(arguments), kOwnPid), companion(window, process, report) {}
    sim::SimProcess process;
    sim::SimReport report;
    LinuxCompanionWindow window;
    Companion companion;
};

}  // namespace

void CompanionWindowTest::nothingHappensBeforeTheCompanionSubclasses() {
    Companionship c;
    QCOMPARE(c.window.installed(), LinuxCompanionWindow::kDefaultProcedure);
    QCOMPARE(c.window.deliver(kWmPowerBroadcast, 7), std::intptr_t(0));
    QVERIFY(c.process.starts.empty());
    QVERIFY(!c.process.ended);
}

void CompanionWindowTest::aResumeRestartsTheMainProgramAndEndsTheOwnProcess_data() {
    QTest::addColumn<std::uint32_t>("wParam");
    QTest::addColumn<bool>("restarts");
    QTest::newRow("suspend") << std::uint32_t(4) << false;
    QTest::newRow("resume by the user") << std::uint32_t(7) << true;
}

void CompanionWindowTest::aResumeRestartsTheMainProgramAndEndsTheOwnProcess() {
    QFETCH(std::uint32_t, wParam);
    QFETCH(bool, restarts);
    Companionship c;
    c.companion.Load(kWindow);
    QCOMPARE(c.window.installed(), LinuxCompanionWindow::kCompanionProcedure);
    c.window.deliver(kWmPowerBroadcast, wParam);
    QCOMPARE(c.process.ended, restarts);
    if (!restarts) {
        QVERIFY(c.process.starts.empty());
        return;
    }
    QCOMPARE(c.process.starts.size(), std::size_t(1));
    QCOMPARE(c.process.starts[0].commandLine, std::string("\"/opt/kw/kanalwerk\" -state:5 NOHIDE"));
    QCOMPARE(c.process.exitCode, 0);
}

void CompanionWindowTest::letGoTheDefaultProcedureAnswersAgain() {
    Companionship c;
    c.companion.Load(kWindow);
    c.companion.Unload(kWindow);
    QCOMPARE(c.window.installed(), LinuxCompanionWindow::kDefaultProcedure);
    c.window.deliver(kWmPowerBroadcast, 7);
    QVERIFY(c.process.starts.empty());
    QVERIFY(!c.process.ended);
}

void CompanionWindowTest::onlyTheOwnProcessCanBeEnded() {
    Companionship c;
    QCOMPARE(c.window.windowProcessId(kWindow), kOwnPid);
    c.window.terminateProcess(c.window.openProcess(kProcessAllAccess, false, kOwnPid + 1), 3);
    QVERIFY(!c.process.ended);
    c.window.terminateProcess(c.window.openProcess(kProcessAllAccess, false, kOwnPid), 3);
    QVERIFY(c.process.ended);
    QCOMPARE(c.process.exitCode, 3);
}

void CompanionWindowTest::subclassingTwiceDoesNotGoRound() {
    Companionship c;
    c.companion.Load(kWindow);
    c.companion.Load(kWindow);
    // Its own procedure is now the previous one too; any other message must still come back.
    QCOMPARE(c.window.deliver(0x0400, 1, 2), std::intptr_t(0));
    c.window.deliver(kWmPowerBroadcast, 7);
    QCOMPARE(c.process.starts.size(), std::size_t(1));
}

void CompanionWindowTest::onlyKnownProceduresGoOnTheWindow() {
    Companionship c;
    QCOMPARE(c.window.setWindowProc(kWindow, 0x1234), WindowProcRef(0));
    QCOMPARE(c.window.setWindowProc(kWindow + 1, LinuxCompanionWindow::kDefaultProcedure),
             WindowProcRef(0));
    QCOMPARE(c.window.installed(), LinuxCompanionWindow::kDefaultProcedure);
}

}  // namespace kw::test

QTEST_GUILESS_MAIN(kw::test::CompanionWindowTest)
#include "companion_window_linux_test.moc"
