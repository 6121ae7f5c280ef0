// Commands from outside the window, on the simulated machine: each one is the click it stands
// for, and a watcher hears every change whatever made it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/app/control.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

TEST(Control, EachCommandIsTheClickItStandsFor) {
    struct Case {
        const char* what;
        int startState;
        ControlCommand command;
        bool acts;
        std::vector<int> bytes;  // the writes the command makes, in order
    };
    const Case cases[] = {
        {"on", 0, {Kind::On, 2, ""}, true, {4}},
        {"on, already on: no write", 4, {Kind::On, 2, ""}, true, {}},
        {"off", 5, {Kind::Off, 0, ""}, true, {4}},
        {"off, already off: no write", 4, {Kind::Off, 0, ""}, true, {}},
        {"toggle", 4, {Kind::Toggle, 2, ""}, true, {0}},
        {"all on", 1, {Kind::AllOn, 0, ""}, true, {255}},
        {"all off", 129, {Kind::AllOff, 0, ""}, true, {0}},
        {"output as typed", 0, {Kind::Output, 0, "&H81"}, true, {129}},
        {"output that holds no byte", 3, {Kind::Output, 0, "300"}, true, {}},
        {"output of letters is 0, as typed", 3, {Kind::Output, 0, "abc"}, true, {0}},
        {"channel 9", 0, {Kind::Toggle, 8, ""}, false, {}},
        {"channel -1", 0, {Kind::On, -1, ""}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimMachine m;
        MainForm& f = *m.startMain("-state:" + std::to_string(c.startState))->form;
        m.card.clear();
        EXPECT_EQ(applyControl(f, c.command), c.acts);
        std::vector<int> bytes;
        for (const auto& w : m.card.writes())
            bytes.push_back(w.value);
        // "All on" writes once per channel it switches; the last write is the new state.
        if (c.bytes.empty()) {
            EXPECT_TRUE(bytes.empty());
            continue;
        }
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.back(), c.bytes.back());
        EXPECT_EQ(relayState(f).output, c.bytes.back());
    }
}

TEST(Control, AnEndedProgramTakesNoCommand) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.unload();
    m.card.clear();
    EXPECT_FALSE(applyControl(f, {Kind::AllOn, 0, ""}));
    EXPECT_TRUE(m.card.writes().empty());
}

TEST(Control, TheWatcherHearsClicksCommandsAndNames) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    int heard = 0;
    watchRelayState(f, [&] { ++heard; });
    f.channelClicked(1);
    EXPECT_GT(heard, 0) << "a click";
    EXPECT_TRUE(relayState(f).on[1]);
    heard = 0;
    applyControl(f, {Kind::AllOff, 0, ""});
    EXPECT_GT(heard, 0) << "a command";
    heard = 0;
    f.nameFocused(4);
    f.nameEdited(4, "Pumpe");
    EXPECT_GT(heard, 0) << "a name";
    const RelayState s = relayState(f);
    EXPECT_EQ(s.names[4], "Pumpe");
    EXPECT_EQ(s.trayNames[4], "Pumpe");
    EXPECT_EQ(s.output, 0);
    // Another name with the same tray caption is still a change.
    f.nameEdited(2, "");
    heard = 0;
    f.nameEdited(2, "Kanal 3");
    EXPECT_GT(heard, 0) << "a name that reads as the empty one";
}

}  // namespace
}  // namespace kw
