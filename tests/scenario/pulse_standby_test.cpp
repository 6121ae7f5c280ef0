// Pulses across standby: a channel that is on only for a while is handed over off, so the
// restart after the resume does not bring a door opener back on.
#include <gtest/gtest.h>

#include <vector>

#include "main/app/control.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::writeFile;

ControlCommand pulseOf(int channel, std::uint32_t ms) {
    ControlCommand c{ControlCommand::Kind::Pulse, channel, ""};
    c.milliseconds = ms;
    return c;
}

TEST(PulseStandby, PendingChannelsGoOffBeforeTheEndAndStayOffAfterTheResume) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[Pulse]\r\nChn_2=700\r\n");
    MainForm& f = *m.startMain("")->form;
    f.channelClicked(2);                 // its stored time
    applyControl(f, pulseOf(0, 60000));  // a pulse asked for
    f.channelClicked(5);                 // on for good
    ASSERT_EQ(f.bank.lastByte(), 37);
    m.clock.advance(100);
    m.card.clear();
    // Whoever speaks for the program outside says goodbye with what the card has.
    int atGoodbye = -1;
    f.beforeHandoff = [&] { atGoodbye = relayState(f).output; };

    m.suspend();
    EXPECT_EQ(atGoodbye, 32);
    const std::string dir = m.folder();
    ASSERT_EQ(m.started.size(), 1u);
    EXPECT_EQ(m.started[0], "\"" + dir + "/ruhewacht\" \"" + dir + "/kanalwerk\" -state:32 ");
    EXPECT_EQ(m.card.values(), (std::vector<int>{36, 32})) << "one write each, before the end";
    EXPECT_EQ(m.runningMain(), nullptr);

    m.card.clear();  // the card loses power in standby
    m.resume();
    sim::MainProcess* back = m.runningMain();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->arguments, "-state:32 ");
    EXPECT_EQ(m.card.values().back(), 32);
    m.card.clear();
    m.clock.advance(100000);
    EXPECT_TRUE(m.card.values().empty());
    EXPECT_EQ(back->form->pulses.stored(2), 700) << "the time is still there for the next one";
}

// Without the companion the program stays, and so do its pulses: each still ends on time.
TEST(PulseStandby, AHandoffThatCannotStartTheCompanionLeavesThePulsesRunning) {
    sim::SimMachine m;
    m.companionInstalled = false;
    MainForm& f = *m.startMain("")->form;
    applyControl(f, pulseOf(3, 5000));
    m.clock.advance(1000);
    m.card.clear();
    m.suspend();
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_TRUE(m.card.values().empty());
    EXPECT_TRUE(f.pulses.pending(3));
    m.clock.advance(4000);
    EXPECT_EQ(m.card.values(), (std::vector<int>{0}));
    EXPECT_EQ(m.card.writes().back().atMs, 5000);
}

}  // namespace
}  // namespace kw
