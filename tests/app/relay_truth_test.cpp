// What is told outside against what the card has: after every kind of change, from every way
// in, each outside view says the card's byte bit by bit, and the tray's marks are the buttons.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "main/app/control.hpp"
#include "main/app/control_switches.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

struct Step {
    enum Kind { Click, Type, BlinkTick, AllOffClick, Control };
    Kind kind;
    std::string text;  // Type: as typed; Control: the switches, as a shell or a script gives them
    int channel = 0;   // Click, BlinkTick: the member that blinks
};

struct Sequence {
    const char* what;
    int startState;
    std::vector<Step> steps;
    int card;                    // the byte the card ends on
    std::vector<int> buttons;    // the channels, 1..8, whose buttons end on
    int lastControlWrites = -1;  // how many writes the last control makes, where that matters
};

// How the commands reach the form. The session bus, MQTT and WM_COPYDATA each turn what they
// hear into the command; a second start hands its switches over and each -query answers in
// between; a first start acts on its own switches once its start-up is done.
enum class Way { Command, HandedOver, OwnStart };

std::string bits(int byte) {
    std::string out;
    for (int i = 0; i < kChannels; ++i)
        out += (byte >> i) & 1 ? '#' : '.';
    return out;
}

int cardByte(const sim::SimMachine& m) {
    return m.card.writes().empty() ? -1 : m.card.writes().back().value;
}

// Every outside view against the card, and the tray's marks against the buttons.
void expectTruth(const MainForm& f, const sim::SimMachine& m, const std::string& where) {
    SCOPED_TRACE(where);
    const int card = cardByte(m);
    ASSERT_GE(card, 0) << "the start-up writes the card";
    const RelayState state = relayState(f);
    EXPECT_EQ(int{state.output}, card) << "the byte told is the card's";
    std::string told;
    std::string expected = std::to_string(card) + '\n';
    for (int i = 0; i < kChannels; ++i) {
        told += state.on[i] ? '#' : '.';
        expected += std::to_string(i + 1) + ((card >> i) & 1 ? " on" : " off");
        if (!state.names[i].empty()) expected += ' ' + state.names[i];
        expected += '\n';
        EXPECT_EQ(f.bank.mnuChannelChecked[i].get(), f.bank.chkChannel[i].get() == 1)
            << "the tray's mark of channel " << i + 1 << " is its button";
    }
    EXPECT_EQ(told, bits(card)) << "each channel told is its bit on the card";
    EXPECT_EQ(queryText(state), expected) << "what -query prints";
}

bool runsOnOwnStart(const Sequence& s) {
    // Only typed bytes and switches can stand in a start's argument text; "-output:" is as if
    // typed.
    for (const Step& step : s.steps)
        if (step.kind != Step::Type && step.kind != Step::Control) return false;
    return true;
}

TEST(RelayTruth, EveryViewSaysTheCardsByteAndTheMarksTheButtons) {
    using K = Step::Kind;
    const std::vector<Sequence> sequences = {
        {"a click", 0, {{K::Click, "", 2}}, 4, {3}},
        {"a typed byte keeps the buttons", 141, {{K::Type, "5"}}, 5, {1, 3, 4, 8}},
        {"a typed byte that holds no byte writes nothing",
         141,
         {{K::Type, "300"}},
         141,
         {1, 3, 4, 8}},
        {"a blink tick", 1, {{K::BlinkTick, "", 0}}, 2, {2}},
        {"a blink tick after a typed byte",
         0,
         {{K::Type, "255"}, {K::BlinkTick, "", 0}},
         255,
         {1, 2}},
        {"\"Alle ausschalten\" after a typed byte: the buttons were off",
         0,
         {{K::Type, "255"}, {K::AllOffClick, ""}},
         255,
         {}},
        {"\"Alle ausschalten\" after a typed byte: the buttons were on",
         141,
         {{K::Type, "5"}, {K::AllOffClick, ""}},
         0,
         {}},
        {"the output set from outside", 141, {{K::Control, "-output:5"}}, 5, {1, 3, 4, 8}},
        {"on for a channel whose button is on and its bit off",
         141,
         {{K::Type, "5"}, {K::Control, "-on:4"}},
         13,
         {1, 3, 4, 8},
         1},
        {"on for a channel whose button and bit are on",
         141,
         {{K::Control, "-on:4"}},
         141,
         {1, 3, 4, 8},
         0},
        {"on for a channel whose button is off and its bit on",
         0,
         {{K::Type, "4"}, {K::Control, "-on:3"}},
         4,
         {3},
         0},
        {"off for a channel whose button is off and its bit on",
         0,
         {{K::Type, "255"}, {K::Control, "-off:2"}},
         253,
         {},
         1},
        {"off for a channel whose button is on and its bit off",
         2,
         {{K::Type, "0"}, {K::Control, "-off:2"}},
         0,
         {},
         0},
        {"toggle flips the card's bit, not the button",
         0,
         {{K::Type, "129"}, {K::Control, "-toggle:8"}},
         1,
         {},
         1},
        {"toggle where button and bit agree is a click", 4, {{K::Control, "-toggle:3"}}, 0, {}, 1},
        {"on from outside after a click",
         0,
         {{K::Click, "", 0}, {K::Control, "-on:2"}},
         3,
         {1, 2},
         1},
        {"all on from outside after a typed byte",
         255,
         {{K::Type, "0"}, {K::Control, "-allon"}},
         255,
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"all off from outside after a typed byte",
         0,
         {{K::Type, "255"}, {K::Control, "-alloff"}},
         0,
         {}},
    };
    for (const Way way : {Way::Command, Way::HandedOver, Way::OwnStart}) {
        for (const Sequence& s : sequences) {
            if (way == Way::OwnStart && !runsOnOwnStart(s)) continue;
            SCOPED_TRACE(std::string(s.what) + (way == Way::Command      ? ", as a command"
                                                : way == Way::HandedOver ? ", handed over"
                                                                         : ", on its own start"));
            sim::SimMachine m;
            const std::string state = "-state:" + std::to_string(s.startState);
            if (way == Way::OwnStart) {
                std::string arguments = state;
                for (const Step& step : s.steps)
                    arguments += ' ' + (step.kind == K::Type ? "-output:" + step.text : step.text);
                MainForm& f = *m.startMain(arguments)->form;
                expectTruth(f, m, "after the start");
                EXPECT_EQ(cardByte(m), s.card);
                for (int i = 0; i < kChannels; ++i)
                    EXPECT_EQ(
                        f.bank.chkChannel[i].get() == 1,
                        std::find(s.buttons.begin(), s.buttons.end(), i + 1) != s.buttons.end())
                        << "button " << i + 1;
                continue;
            }
            MainForm& f = *m.startMain(state)->form;
            expectTruth(f, m, "after the start");
            int controlWrites = -1;
            for (const Step& step : s.steps) {
                const std::size_t before = m.card.writes().size();
                switch (step.kind) {
                    case K::Click:
                        f.channelClicked(step.channel);
                        break;
                    case K::Type:
                        f.outputEdited(step.text);
                        break;
                    case K::BlinkTick:
                        f.blink.group1.member[step.channel] = 1;
                        f.blink.group1.member[step.channel + 1] = 1;
                        m.clock.advance(f.blink.group1.speed.position());
                        // Once, from the last change's enabling: a second tick would undo it.
                        f.blink.group1.member[step.channel] = 0;
                        f.blink.group1.member[step.channel + 1] = 0;
                        break;
                    case K::AllOffClick:
                        f.allOffClicked();
                        break;
                    case K::Control: {
                        if (way == Way::Command) {
                            const ControlSwitches control = controlSwitches(step.text);
                            ASSERT_EQ(control.error, "");
                            for (const ControlCommand& c : control.commands)
                                EXPECT_TRUE(applyControl(f, c));
                        } else {
                            // A -query on either side, as a script checks its own command.
                            const ControlSwitches asked =
                                controlSwitches("-query " + step.text + " -query");
                            ASSERT_EQ(asked.error, "");
                            std::vector<std::string> answers;
                            EXPECT_TRUE(runInOrder(
                                asked, [&f](const ControlCommand& c) { return applyControl(f, c); },
                                [&] {
                                    answers.push_back(queryText(relayState(f)));
                                    expectTruth(f, m, "at a -query");
                                    return true;
                                }));
                            EXPECT_EQ(answers.size(), 2u);
                        }
                        controlWrites = static_cast<int>(m.card.writes().size() - before);
                        break;
                    }
                }
                expectTruth(f, m, "after a step");
            }
            EXPECT_EQ(cardByte(m), s.card) << bits(cardByte(m));
            for (int i = 0; i < kChannels; ++i)
                EXPECT_EQ(f.bank.chkChannel[i].get() == 1,
                          std::find(s.buttons.begin(), s.buttons.end(), i + 1) != s.buttons.end())
                    << "button " << i + 1;
            if (s.lastControlWrites >= 0) {
                EXPECT_EQ(controlWrites, s.lastControlWrites) << "writes of the last command";
            }
        }
    }
}

}  // namespace
}  // namespace kw
