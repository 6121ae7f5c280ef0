// The whole loop across standby: Kanalwerk hands its byte to Ruhewacht, which brings it back.
#include <gtest/gtest.h>

#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using sim::MainProcess;
using test::setting;

TEST(StandbyCycle, TwoSuspendsBringBackTheByteFromBeforeEach) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.txtName[0].text = "Aquarium";
    for (int i : {0, 2, 5})
        f.channelClicked(i);
    ASSERT_EQ(f.bank.txtOutput.get(), "37");

    m.suspend();
    ASSERT_EQ(m.started.size(), 1u);
    const std::string dir = m.folder();
    EXPECT_EQ(m.started[0], "\"" + dir + "/ruhewacht\" \"" + dir + "/kanalwerk\" -state:37 ");
    EXPECT_EQ(m.runningMain(), nullptr) << "Kanalwerk ends at the handoff";
    EXPECT_EQ(setting(m, "Captions", "Chn_0"), "Aquarium") << "and saves on its way out";
    ASSERT_EQ(m.waitingCompanions().size(), 1u);

    m.card.clear();  // the card loses power in standby
    m.resume();
    MainProcess* back = m.runningMain();
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(m.waitingCompanions().empty());
    EXPECT_EQ(back->arguments, "-state:37 ");
    EXPECT_EQ(m.card.values().back(), 37);
    EXPECT_EQ(back->form->txtName[0].text.get(), "Aquarium");

    back->form->bank.allOff();
    back->form->channelClicked(0);
    back->form->channelClicked(2);
    m.suspend();
    EXPECT_EQ(m.started.back(),
              "\"" + dir + "/ruhewacht\" \"" + dir + "/kanalwerk\" -state:5 -state:37 ");
    m.card.clear();
    m.resume();
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(m.runningMain()->arguments, "-state:5 -state:37 ");
    EXPECT_EQ(m.card.values().back(), 5);
}

// A program folder whose name holds double quotes, as Linux allows: the companion still starts
// and brings the byte back.
TEST(StandbyCycle, AFolderWithQuotesInItsNameStillBringsTheByteBack) {
    sim::SimMachine m(windows1252(), "Relais \"neu\"");
    ASSERT_NE(m.folder().find('"'), std::string::npos);
    MainForm& f = *m.startMain("NOHIDE")->form;
    for (int i : {0, 2})
        f.channelClicked(i);

    m.suspend();
    ASSERT_EQ(m.waitingCompanions().size(), 1u) << m.started.back();
    m.card.clear();
    m.resume();
    ASSERT_NE(m.runningMain(), nullptr) << m.started.back();
    EXPECT_EQ(m.runningMain()->arguments, "-state:5 NOHIDE");
    EXPECT_EQ(m.card.values().back(), 5);
}

// Two cycles are needed: the first shows that the switches reach the restarted program, the second
// that this program hands them on in turn.
TEST(StandbyCycle, SwitchesOfTheFirstStartHoldAfterEveryResume) {
    sim::SimMachine m;
    m.startMain("NOHIDE -wait")->form->channelClicked(1);
    for (int cycle = 0; cycle < 2; ++cycle) {
        // This is the simulated clock, so the 10000 it gains across the resume costs the test no
        // real time.
        const auto before = m.clock.now();
        m.suspend();
        m.resume();
        MainProcess* p = m.runningMain();
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(p->form->visible) << "NOHIDE carried along";
        EXPECT_EQ(m.clock.now() - before, 10000) << "-wait carried along";
        EXPECT_EQ(m.card.values().back(), 2);
    }
}

TEST(StandbyCycle, CompanionsWaitThroughEverythingButAResume) {
    sim::SimMachine m;
    m.startMain("")->form->channelClicked(3);
    m.suspend();
    // After each of these values the companion must still be waiting and Kanalwerk must not run.
    // One machine takes them all in a row, so an early start would also fail the later checks.
    for (std::uint32_t wParam : {4u, 5u, 18u, 10u, 0u}) {
        m.power(wParam);
        EXPECT_EQ(m.waitingCompanions().size(), 1u) << wParam;
        EXPECT_EQ(m.runningMain(), nullptr) << wParam;
    }
    m.power(6);
    EXPECT_NE(m.runningMain(), nullptr);
    EXPECT_TRUE(m.waitingCompanions().empty()) << "6 then 7 starts it once";
    // Counted after the 6 has started Kanalwerk, so that a second start caused by the 7 would
    // show.
    const auto starts = m.started.size();
    m.power(7);
    EXPECT_EQ(m.started.size(), starts);
}

TEST(StandbyCycle, TwoWaitingCompanionsEachStartTheirOwnByte) {
    sim::SimMachine m;
    m.startMain("")->form->channelClicked(0);
    m.suspend();                               // companion A holds 1
    m.power(18);                               // an unattended wake: A keeps waiting
    m.startMain("")->form->channelClicked(3);  // the user starts Kanalwerk by hand: 8
    m.suspend();                               // companion B holds 8
    ASSERT_EQ(m.waitingCompanions().size(), 2u);
    const auto before = m.started.size();
    m.resume();
    ASSERT_EQ(m.started.size(), before + 2);
    EXPECT_NE(m.started[before].find("-state:1 "), std::string::npos);
    EXPECT_NE(m.started[before + 1].find("-state:8 "), std::string::npos);
    // Both start Kanalwerk; the single-instance test lets the first one run.
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(m.runningMain()->arguments, "-state:1 ");
    EXPECT_EQ(m.card.values().back(), 1);
}

TEST(StandbyCycle, AMissingCompanionKeepsKanalwerkRunningAndSaysSoOnce) {
    sim::SimMachine m;
    m.companionInstalled = false;
    MainProcess* p = m.startMain("");
    p->form->channelClicked(6);
    const auto writes = m.card.writes();
    for (std::uint32_t wParam : {4u, 5u})
        m.power(wParam);
    EXPECT_EQ(m.runningMain(), p);
    EXPECT_EQ(p->report.messages.size(), 1u);
    EXPECT_EQ(m.card.writes(), writes);
    EXPECT_EQ(p->form->bank.chkChannel[6], 1);
    EXPECT_FALSE(std::filesystem::exists(m.settingsFile()));
}

TEST(StandbyCycle, ResumeNotificationsLeaveARunningKanalwerkAlone) {
    sim::SimMachine m;
    MainProcess* p = m.startMain("");
    p->form->channelClicked(0);
    for (std::uint32_t wParam : {0u, 6u, 7u, 8u, 10u, 18u})
        m.power(wParam);
    EXPECT_EQ(m.runningMain(), p);
    EXPECT_TRUE(m.started.empty());
    EXPECT_EQ(m.card.values(), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace kw
