// Pulses on the simulated machine and its virtual clock: a channel on for a while, then off by
// the program with one write, whatever switched it on, and never handed on or kept for good.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "main/app/control.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;
using test::readFile;
using test::writeFile;

ControlCommand pulseOf(int channel, std::uint32_t ms) {
    ControlCommand c{Kind::Pulse, channel, ""};
    c.milliseconds = ms;
    return c;
}

// An input that is a command from outside.
std::function<void(MainForm&)> send(const ControlCommand& command) {
    return [command](MainForm& f) { applyControl(f, command); };
}

// The writes since the card was last cleared, as byte and virtual time.
std::vector<std::pair<int, std::int64_t>> writes(const sim::SimMachine& m) {
    std::vector<std::pair<int, std::int64_t>> out;
    for (const auto& w : m.card.writes())
        out.emplace_back(w.value, w.atMs);
    return out;
}

using Writes = std::vector<std::pair<int, std::int64_t>>;

TEST(Pulse, OnForItsTimeThenOffWithOneWriteThatEveryViewFollows) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("-state:1")->form;
    int heard = 0;
    watchRelayState(f, [&] { ++heard; });
    m.card.clear();
    ASSERT_TRUE(applyControl(f, pulseOf(2, 1500)));
    EXPECT_EQ(writes(m), (Writes{{5, 0}}));
    EXPECT_TRUE(f.bank.mnuChannelChecked[2]);
    EXPECT_TRUE(f.pulses.pending(2));
    m.clock.advance(1499);
    EXPECT_EQ(writes(m).size(), 1u) << "not a millisecond early";
    heard = 0;
    m.clock.advance(1);
    EXPECT_EQ(writes(m), (Writes{{5, 0}, {1, 1500}}));
    EXPECT_EQ(f.bank.chkChannel[2], 0) << "the button";
    EXPECT_FALSE(f.bank.mnuChannelChecked[2]) << "the tray mark";
    EXPECT_GT(heard, 0) << "the watchers";
    EXPECT_FALSE(relayState(f).on[2]);
    EXPECT_EQ(relayState(f).output, 1);
    EXPECT_FALSE(f.pulses.pending(2));
    m.clock.advance(100000);
    EXPECT_EQ(writes(m).size(), 2u) << "once";
}

// A pulse of 2 s on channel 3 from t=0, and at t=400 one more input: either the pulse is over
// then (no write of the pulse follows), or it ends at `offAt` with the byte `offByte`.
TEST(Pulse, WhatEndsAPendingPulseAndWhatLeavesIt) {
    struct Case {
        const char* what;
        std::function<void(MainForm&)> input;
        std::int64_t offAt;  // -1: the input ended the pulse
        int offByte;
    };
    const Case cases[] = {
        {"a click on the channel", [](MainForm& f) { f.channelClicked(2); }, -1, 0},
        {"its tray item", [](MainForm& f) { f.trayMenuChosen(2); }, -1, 0},
        {"Alle ausschalten", [](MainForm& f) { f.allOffClicked(); }, -1, 0},
        {"an OFF", send({Kind::Off, 2, ""}), -1, 0},
        {"a toggle", send({Kind::Toggle, 2, ""}), -1, 0},
        {"an output without its bit", [](MainForm& f) { f.outputEdited("0"); }, -1, 0},
        {"a new pulse starts the time again", send(pulseOf(2, 2000)), 2400, 0},
        {"a shorter new pulse", send(pulseOf(2, 100)), 500, 0},
        {"an ON leaves it", send({Kind::On, 2, ""}), 2000, 0},
        {"Alle einschalten leaves it", [](MainForm& f) { f.allOnClicked(); }, 2000, 251},
        {"another channel's click", [](MainForm& f) { f.channelClicked(0); }, 2000, 1},
        {"an output that keeps its bit", [](MainForm& f) { f.outputEdited("6"); }, 2000, 2},
        {"an output that holds no byte", [](MainForm& f) { f.outputEdited("300"); }, 2000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        ASSERT_TRUE(applyControl(f, pulseOf(2, 2000)));
        m.clock.advance(400);
        c.input(f);
        EXPECT_EQ(f.pulses.pending(2), c.offAt >= 0);
        m.card.clear();
        m.clock.advance(10000);
        if (c.offAt < 0) {
            EXPECT_TRUE(writes(m).empty());
            continue;
        }
        EXPECT_EQ(writes(m), (Writes{{c.offByte, c.offAt}}));
        EXPECT_EQ(f.bank.chkChannel[2], 0);
    }
}

TEST(Pulse, ACommandOutOfRangeOrForNoChannelIsRefusedAndWritesNothing) {
    struct Case {
        int channel;
        std::uint32_t ms;
        bool acts;
    };
    const Case cases[] = {
        {0, 1, true},           {7, 86400000, true}, {2, 0, false},     {2, 86400001, false},
        {2, 0xFFFFFFFF, false}, {8, 1000, false},    {-1, 1000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channel) + ":" + std::to_string(c.ms));
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        m.card.clear();
        EXPECT_EQ(applyControl(f, pulseOf(c.channel, c.ms)), c.acts);
        EXPECT_EQ(writes(m).size(), c.acts ? 1u : 0u);
        if (!c.acts) continue;
        m.clock.advance(c.ms);
        EXPECT_EQ(writes(m).back(), (std::pair<int, std::int64_t>{0, c.ms}));
    }
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.unload();
    m.card.clear();
    EXPECT_FALSE(applyControl(f, pulseOf(2, 1000))) << "an ended program";
    EXPECT_TRUE(writes(m).empty());
}

// A button left on while the typed output cleared its bit: the pulse switches the relay, not
// just the button, and ends it as well.
TEST(Pulse, SwitchesTheCardsBitWhereTheButtonAlreadyShowsOn) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("-state:4")->form;
    f.outputEdited("0");
    m.card.clear();
    ASSERT_TRUE(applyControl(f, pulseOf(2, 300)));
    m.clock.advance(300);
    EXPECT_EQ(writes(m), (Writes{{4, 0}, {0, 300}}));
    EXPECT_EQ(f.bank.chkChannel[2], 0);
}

// Channel 3 has 700 ms in [Pulse]: each way it can come on, it goes off 700 ms later, the
// start-up's ways too (a door opener in the stored default would stay open after each start).
TEST(Pulse, AStoredTimeEndsEverySwitchOnOfItsChannel) {
    struct Case {
        const char* what;
        std::string arguments;
        std::string defaultState;              // [General] Default, when not empty
        std::function<void(MainForm&)> input;  // at t=50; none: the start-up switched it on
        int onByte;                            // the card's byte once on
    };
    const Case cases[] = {
        {"a click", "", "", [](MainForm& f) { f.channelClicked(2); }, 4},
        {"its tray item", "", "", [](MainForm& f) { f.trayMenuChosen(2); }, 4},
        {"Alle einschalten", "", "", [](MainForm& f) { f.allOnClicked(); }, 255},
        {"an ON", "", "", send({Kind::On, 2, ""}), 4},
        {"a toggle", "", "", send({Kind::Toggle, 2, ""}), 4},
        {"a typed output", "", "", [](MainForm& f) { f.outputEdited("12"); }, 12},
        {"an output command", "", "", send({Kind::Output, 0, "&H05"}), 5},
        {"the start state of -state:", "-state:6", "", nullptr, 6},
        {"the stored default", "", "4", nullptr, 4},
        {"-on: of the start", "-on:3", "", nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimMachine m;
        std::string file = "[Pulse]\r\nChn_2=700\r\n";
        if (!c.defaultState.empty()) file += "[General]\r\nDefault=" + c.defaultState + "\r\n";
        writeFile(m.settingsFile(), file);
        MainForm& f = *m.startMain(c.arguments)->form;
        const std::int64_t onAt = c.input ? 50 : 0;
        m.clock.advance(50);
        if (c.input) c.input(f);
        EXPECT_EQ(f.bank.lastByte(), c.onByte);
        ASSERT_TRUE(f.pulses.pending(2));
        m.card.clear();
        m.clock.advance(10000);
        EXPECT_EQ(writes(m), (Writes{{c.onByte & ~4, onAt + 700}}));
    }
}

// A value that is no time is none, and the user learns which; a missing, empty or 0 one is
// none without a word.
TEST(Pulse, AStoredValueThatIsNoTimeIsNoneAndIsReported) {
    struct Case {
        const char* stored;
        std::int32_t ms;  // 0: none
        bool reported;
    };
    const Case cases[] = {
        {"700", 700, false},
        {"  700  ", 700, false},
        {"\"700\"", 700, false},
        {"86400000", 86400000, false},
        {"1", 1, false},
        {"0", 0, false},
        {"", 0, false},
        {"86400001", 0, true},
        {"-5", 0, true},
        {"1.5", 0, true},
        {"7e2", 0, true},
        {"700ms", 0, true},
        {"&H2BC", 0, true},
        {"abc", 0, true},
        {"999999999999", 0, true},
        {"1000 Millisekunden, und noch viel mehr Text dahinter", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        sim::SimMachine m;
        writeFile(m.settingsFile(), std::string("[Pulse]\r\nChn_2=") + c.stored + "\r\n");
        sim::MainProcess& p = *m.startMain("");
        MainForm& f = *p.form;
        EXPECT_EQ(f.pulses.stored(2).value_or(0), c.ms);
        ASSERT_EQ(p.report.messages.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            // A long value cut to its first characters.
            const std::string& said = p.report.messages[0];
            const std::string stored(c.stored);
            const std::string shown = stored.size() > 16 ? stored.substr(0, 16) + "…" : stored;
            EXPECT_NE(said.find("Chn_2=" + shown), std::string::npos) << said;
        }
        f.channelClicked(2);
        m.card.clear();
        m.clock.advance(86400000);
        EXPECT_EQ(writes(m).size(), c.ms > 0 ? 1u : 0u);
        EXPECT_EQ(f.bank.chkChannel[2], c.ms > 0 ? 0 : 1);
    }
}

TEST(Pulse, TheShutdownSwitchesPendingChannelsOffAndKeepsThePulseSectionAsItIs) {
    sim::SimMachine m;
    // Hand-written, with what the program does not know, in an order of the user's.
    const std::string pulse =
        "[Pulse]\r\n; Türöffner und Pumpe\r\nchn_2=700\r\nChn_5=\r\nChn_7=kaputt\r\nDauer=5\r\n";
    writeFile(m.settingsFile(), pulse);
    sim::MainProcess& p = *m.startMain("-state:2");
    MainForm& f = *p.form;
    f.channelClicked(2);
    applyControl(f, pulseOf(0, 60000));
    m.card.clear();
    f.unload();
    EXPECT_EQ(writes(m), (Writes{{6, 0}, {2, 0}})) << "one write each, the other channel kept";
    EXPECT_TRUE(p.process.ended);
    EXPECT_EQ(f.bank.chkChannel[0], 0);
    EXPECT_EQ(f.bank.chkChannel[2], 0);
    // The section as the user wrote it, nothing added to it: the next line opens another.
    const std::string saved = readFile(m.settingsFile());
    EXPECT_EQ(saved.substr(0, pulse.size() + 1), pulse + "[") << saved;
    EXPECT_EQ(saved.find("[Pulse]", 1), std::string::npos) << saved;
    m.clock.advance(100000);
    EXPECT_EQ(writes(m).size(), 2u) << "no pulse ends after the end";
}

TEST(Pulse, APendingChannelIsNoPartOfTheStoredDefault) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[Pulse]\r\nChn_3=700\r\n");
    MainForm& f = *m.startMain("")->form;
    f.channelClicked(0);
    f.channelClicked(3);
    applyControl(f, pulseOf(5, 5000));
    f.setDefaultClicked();
    EXPECT_EQ(test::setting(m, "General", "Default"), "1");
}

// A member of a blink group with a stored time gives a pulse at each tick that switches it on;
// the tick that switches a pulsed member off ends its pulse like any off. The membership stays.
TEST(Pulse, ABlinkingChannelKeepsItsMembershipAndEachTickIsASwitchOrAnOff) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[Pulse]\r\nChn_0=300\r\n[Blinker_1]\r\nChn_0=1\r\nChn_1=1\r\n");
    MainForm& f = *m.startMain("")->form;
    m.card.clear();
    m.clock.advance(2500);
    // Channel 1 pulses at each tick that switches it on; channel 2 blinks beside it.
    EXPECT_EQ(writes(m),
              (Writes{{1, 1000}, {3, 1000}, {2, 1300}, {3, 2000}, {1, 2000}, {0, 2300}}));
    EXPECT_EQ(f.blink.group1.member[0], 1);

    // A pulse longer than the interval: the tick that switches the channel off ends it.
    f.allOffClicked();
    f.blink.group1.member[0] = 0;
    applyControl(f, pulseOf(1, 4500));  // channel 2, a member; its end falls between ticks
    const std::int64_t start = m.clock.now();
    m.card.clear();
    m.clock.advance(1000);
    EXPECT_FALSE(f.pulses.pending(1));
    EXPECT_EQ(f.blink.group1.member[1], 1);
    EXPECT_EQ(writes(m).size(), 1u);
    EXPECT_EQ(writes(m).front().first, 0);
    m.clock.advance(5000);
    for (const auto& [byte, at] : writes(m))
        EXPECT_NE(at, start + 4500) << "no pulse end after the tick's off";
}

}  // namespace
}  // namespace kw
