// The switches that command the relays: what each argument text asks for, what a bad one says,
// and a start that carries them acting on them once, after its start-up.
#include "main/app/control_switches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

std::string shown(const std::vector<ControlCommand>& commands) {
    std::string out;
    for (const ControlCommand& c : commands) {
        if (!out.empty()) out += ' ';
        switch (c.kind) {
            case Kind::On:
                out += "on" + std::to_string(c.channel + 1);
                break;
            case Kind::Off:
                out += "off" + std::to_string(c.channel + 1);
                break;
            case Kind::Toggle:
                out += "toggle" + std::to_string(c.channel + 1);
                break;
            case Kind::AllOn:
                out += "allon";
                break;
            case Kind::AllOff:
                out += "alloff";
                break;
            case Kind::Output:
                out += "output=" + c.text;
                break;
            case Kind::Pulse:
                out +=
                    "pulse" + std::to_string(c.channel + 1) + ":" + std::to_string(c.milliseconds);
                break;
            case Kind::Show:
                out += "show";
                break;
        }
    }
    return out;
}

TEST(ControlSwitches, EachArgumentTextAsksForWhatItSaysInItsOrder) {
    struct Case {
        const char* arguments;
        const char* commands;  // as shown() writes them
        bool query;
    };
    const Case cases[] = {
        {"", "", false},
        {"-state:5 -wait NOHIDE", "", false},
        {"-on:3", "on3", false},
        {"-off:1,3,6", "off1 off3 off6", false},
        {"-toggle:8 -toggle:8", "toggle8 toggle8", false},
        {"-alloff -on:2 -allon -off:2", "alloff on2 allon off2", false},
        {"-output:129", "output=129", false},
        {"-output:0 -output:255", "output=0 output=255", false},
        {"-output:&HFF -output:&h0a", "output=&HFF output=&h0a", false},
        {"-query", "", true},
        {"-on:1 -query -off:1", "on1 off1", true},
        // Found as substrings, like the other switches, in exactly this letter case.
        {"x-on:4", "on4", false},
        {"-state:3 -on:1,2", "on1 on2", false},
        // Start switches in another letter case stay as free as ever.
        {"-STATE:3 -Wait nohide", "", false},
        // Quoted for cmd, where "&" ends a command and "," separates: one pair comes off.
        {"\"-on:1,3\"", "on1 on3", false},
        {"-on:\"1,3\"", "on1 on3", false},
        {"\"-output:&H0F\" -output:\"&H81\"", "output=&H0F output=&H81", false},
        {"\"-pulse:3:500\" \"-allon\" \"-query\"", "pulse3:500 allon", true},
        {"\"-state:&H81\" \"-toggle:4\"", "toggle4", false},
        {"-on 3 -output 5 -alloffice", "alloff", false},
        {"-pulse:3:500", "pulse3:500", false},
        {"-pulse:1,8:86400000 -off:1", "pulse1:86400000 pulse8:86400000 off1", false},
        {"-pulse:2:1", "pulse2:1", false},
        {"-show", "show", false},
        {"-on:1 -show", "on1 show", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ControlSwitches s = controlSwitches(c.arguments);
        EXPECT_EQ(shown(s.commands), c.commands);
        EXPECT_EQ(s.query, c.query);
        EXPECT_EQ(s.error, "");
        EXPECT_EQ(s.present(), c.query || !s.commands.empty());
    }
}

// The walk through commands and queries, written as shown() writes them with "query" between.
std::string walked(const ControlSwitches& s, std::size_t failAt = SIZE_MAX) {
    std::string out;
    std::size_t steps = 0;
    const auto step = [&](const std::string& what) {
        if (!out.empty()) out += ' ';
        out += what;
        return steps++ != failAt;
    };
    const bool all = runInOrder(
        s, [&](const ControlCommand& c) { return step(shown({c})); },
        [&] { return step("query"); });
    return out + (all ? "" : " stop");
}

TEST(ControlSwitches, EachQueryAnswersAtItsPlace) {
    struct Case {
        const char* arguments;
        const char* walk;
    };
    const Case cases[] = {
        {"-query -toggle:2 -query", "query toggle2 query"},
        {"-query", "query"},
        {"-on:1,2 -query", "on1 on2 query"},
        {"-query -query -off:3", "query query off3"},
        {"-on:1 -query -off:1,2 -query -allon", "on1 query off1 off2 query allon"},
        {"-alloff -output:5", "alloff output=5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        EXPECT_EQ(walked(controlSwitches(c.arguments)), c.walk);
    }
    // The first that fails ends the walk: a refused command asks nothing after it.
    EXPECT_EQ(walked(controlSwitches("-query -toggle:2 -query"), 1), "query toggle2 stop");
    EXPECT_EQ(walked(controlSwitches("-query -toggle:2 -query"), 0), "query stop");
    // A bad switch leaves nothing to walk.
    EXPECT_EQ(walked(controlSwitches("-query -on:9 -query")), "");
}

TEST(ControlSwitches, ABadSwitchSaysWhichAndAsksForNothingAtAll) {
    struct Case {
        const char* arguments;
        const char* named;  // the switch the line names
    };
    const Case cases[] = {
        {"-on:9", "„-on:9“"},
        {"-on:0", "„-on:0“"},
        {"-off:", "„-off:“"},
        {"-toggle: 3", "„-toggle:“"},
        {"-on:a", "„-on:a“"},
        {"-on:1,,3", "„-on:1,,3“"},
        {"-on:1,", "„-on:1,“"},
        {"-on:,1", "„-on:,1“"},
        {"-on:13", "„-on:13“"},
        {"-on:01", "„-on:01“"},
        {"-on:3 -off:1;2", "„-off:1;2“"},
        {"-allon -toggle:-1", "„-toggle:-1“"},
        {"-output:", "„-output:“"},
        {"-output:256", "„-output:256“"},
        {"-output:-1", "„-output:-1“"},
        {"-output:abc", "„-output:abc“"},
        {"-output:12abc", "„-output:12abc“"},
        {"-output:2.5", "„-output:2.5“"},
        {"-output:&H100", "„-output:&H100“"},
        {"-output:&H", "„-output:&H“"},
        {"-on:1 -output:1000 -query", "„-output:1000“"},
        {"-pulse:3", "„-pulse:3“"},
        {"-pulse:3:", "„-pulse:3:“"},
        {"-pulse::500", "„-pulse::500“"},
        {"-pulse:3:0", "„-pulse:3:0“"},
        {"-pulse:3:86400001", "„-pulse:3:86400001“"},
        {"-pulse:9:500", "„-pulse:9:500“"},
        {"-pulse:3:5s", "„-pulse:3:5s“"},
        {"-pulse:3:-5", "„-pulse:3:-5“"},
        {"-pulse:3:500:2", "„-pulse:3:500:2“"},
        // One pair of quotes, no more and no less.
        {"\"-on:9\"", "„\"-on:9\"“"},
        {"-on:\"1,3", "„-on:\"1,3“"},
        {"-on:1,3\"", "„-on:1,3\"“"},
        {"\"\"-on:1\"\"", "„\"-on:1\"\"“"},
        {"-output:\"\"", "„-output:\"\"“"},
        {"-output:'&H0F'", "„-output:'&H0F'“"},
        {"\"-on:2 -off:2\"", "„-off:2\"“"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ControlSwitches s = controlSwitches(c.arguments);
        EXPECT_TRUE(s.commands.empty()) << shown(s.commands);
        EXPECT_NE(s.error.find(c.named), std::string::npos) << s.error;
        EXPECT_EQ(s.error.find('\n'), std::string::npos) << "one line";
        EXPECT_TRUE(s.present());
    }
}

// A control switch typed in another letter case or with "/" would otherwise end with 0, switch
// nothing and say nothing: it is a bad switch, and the line says how it is written.
TEST(ControlSwitches, AControlSwitchInAnotherFormIsBadAndTheLineNamesTheRightOne) {
    struct Case {
        const char* arguments;
        const char* line;  // the whole line; nullptr: no error at all
    };
    const std::string tail = " (klein geschrieben, mit -); nichts wurde geschaltet";
    const Case cases[] = {
        {"-ON:4", "„-ON:4“ ist kein Schalter; gemeint ist wohl „-on:4“"},
        {"/on:4", "„/on:4“ ist kein Schalter; gemeint ist wohl „-on:4“"},
        {"/OFF:1,2 -wait", "„/OFF:1,2“ ist kein Schalter; gemeint ist wohl „-off:1,2“"},
        {"-Query", "„-Query“ ist kein Schalter; gemeint ist wohl „-query“"},
        {"/query", "„/query“ ist kein Schalter; gemeint ist wohl „-query“"},
        {"-AllOn", "„-AllOn“ ist kein Schalter; gemeint ist wohl „-allon“"},
        {"/alloff", "„/alloff“ ist kein Schalter; gemeint ist wohl „-alloff“"},
        {"-Output:&H0F", "„-Output:&H0F“ ist kein Schalter; gemeint ist wohl „-output:&H0F“"},
        {"/pulse:3:500", "„/pulse:3:500“ ist kein Schalter; gemeint ist wohl „-pulse:3:500“"},
        {"-TOGGLE:2", "„-TOGGLE:2“ ist kein Schalter; gemeint ist wohl „-toggle:2“"},
        {"-Show", "„-Show“ ist kein Schalter; gemeint ist wohl „-show“"},
        {"\"-ON:4\"", "„-ON:4“ ist kein Schalter; gemeint ist wohl „-on:4“"},
        // Good switches before it are not handed over either.
        {"-on:1 -query -OFF:2", "„-OFF:2“ ist kein Schalter; gemeint ist wohl „-off:2“"},
        // The first mistake in the text is the one named.
        {"-on:9 -OFF:2", nullptr},
        {"-OFF:2 -on:9", "„-OFF:2“ ist kein Schalter; gemeint ist wohl „-off:2“"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ControlSwitches s = controlSwitches(c.arguments);
        EXPECT_TRUE(s.commands.empty()) << shown(s.commands);
        EXPECT_TRUE(s.queries.empty());
        EXPECT_TRUE(s.present());
        if (c.line)
            EXPECT_EQ(s.error, c.line + tail);
        else
            EXPECT_EQ(s.error.find("„-on:9“"), 0u) << s.error;
    }
    // Only at the start of a word: inside other text (a path, a longer word) it is no switch.
    for (const char* free : {"x-ON:4", "C:\\Daten\\Kanal/Query", "-state:5 a/ON:3", "-on"}) {
        SCOPED_TRACE(free);
        const ControlSwitches s = controlSwitches(free);
        EXPECT_EQ(s.error, "");
        EXPECT_FALSE(s.present());
    }
}

// The hand-over sends the byte, not the text: the value read once more must give the byte the
// switch was checked for, and none where the check refused it.
TEST(ControlSwitches, TheOutputValueIsTheByteItWrites) {
    const struct {
        const char* value;
        std::optional<std::uint8_t> byte;
    } cases[] = {{"129", 129},  {"0", 0}, {"&HFF", 255}, {"&h0a", 10},  {"007", 7}, {"256", {}},
                 {"&H100", {}}, {"", {}}, {" 5", {}},    {"12abc", {}}, {"-1", {}}, {"2.5", {}}};
    for (const auto& c : cases) {
        EXPECT_EQ(outputSwitchByte(c.value), c.byte) << c.value;
        const ControlSwitches got = controlSwitches(std::string("-output:") + c.value);
        EXPECT_EQ(got.error.empty(), c.byte.has_value()) << c.value;
    }
}

TEST(ControlSwitches, TheRestOfTheArgumentTextStaysAsItWas) {
    struct Case {
        const char* arguments;
        const char* rest;
    };
    const Case cases[] = {
        {"", ""},
        {"-state:5 -wait", "-state:5 -wait"},
        {"-on:3 -wait", "-wait"},
        {"NOHIDE -toggle:1,2 -query", "NOHIDE "},
        {"-allon -alloff -output:7", ""},
        {"-wait -on:9 NOHIDE", "-wait NOHIDE"},
        {"\"-on:1,3\" -wait", "-wait"},
        {"-wait \"-allon\" NOHIDE \"-query\"", "-wait NOHIDE "},
        {"-output:\"&H0F\" \"-state:5\"", "\"-state:5\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withoutControlSwitches(c.arguments), c.rest) << c.arguments;
}

// Before anything else: a bad switch ends the start before the instance is asked, and a plain
// start asks it nothing here.
TEST(ControlSwitches, TheStartEndsHandsOverOrGoesOn) {
    class Instance : public InstanceService {
    public:
        explicit Instance(bool runs) : runs_(runs) {}
        bool anotherInstanceRuns() override {
            ++asked;
            return runs_;
        }
        int asked = 0;

    private:
        bool runs_;
    };
    using Step = ControlStart::Step;
    struct Case {
        const char* arguments;
        bool anotherRuns;
        Step step;
        int exitCode;
        const char* line;  // a part of it; nullptr: none
        int asked;
    };
    const Case cases[] = {
        {"", true, Step::Start, 0, nullptr, 0},
        {"-wait NOHIDE", false, Step::Start, 0, nullptr, 0},
        {"-on:3", true, Step::HandOver, 0, nullptr, 1},
        {"-query", true, Step::HandOver, 0, nullptr, 1},
        {"-on:3", false, Step::Start, 0, nullptr, 1},
        {"-on:9", true, Step::End, 2, "kanalwerk: „-on:9“", 0},
        {"-query", false, Step::End, 3, "kanalwerk: läuft nicht", 1},
        {"-on:1 -query", false, Step::End, 3, "kanalwerk: läuft nicht", 1},
        {"-ON:4", true, Step::End, 2, "kanalwerk: „-ON:4“", 0},
        {"/on:4", false, Step::End, 2, "kanalwerk: „/on:4“", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        Instance instance(c.anotherRuns);
        const ControlStart start = controlStart(controlSwitches(c.arguments), instance);
        EXPECT_EQ(start.step, c.step);
        EXPECT_EQ(instance.asked, c.asked);
        if (c.step == Step::End) {
            EXPECT_EQ(start.exitCode, c.exitCode);
        }
        if (c.line) {
            EXPECT_EQ(start.line.find(c.line), 0u) << start.line;
            EXPECT_EQ(start.line.find('\n'), start.line.size() - 1) << "one line";
        } else {
            EXPECT_EQ(start.line, "");
        }
    }
}

// -show at a first start opens the window once the start-up is done; sent to a running one it
// opens the hidden window as "Öffnen" does, at once even while a channel rests, and writes
// nothing.
TEST(ControlSwitches, ShowOpensTheWindowAndSwitchesNothing) {
    {
        sim::SimMachine m;
        MainForm& f = *m.startMain("-show -on:2")->form;
        EXPECT_TRUE(f.visible.get());
        EXPECT_EQ(f.environment().program.argumentText, "") << "a restart does not show it again";
        EXPECT_EQ(m.card.values().back(), 2);
    }
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    ASSERT_FALSE(f.visible.get()) << "hidden in the tray";
    ASSERT_TRUE(f.controlAdmission.admit({Kind::On, 0, ""}));
    ASSERT_TRUE(f.controlAdmission.admit({Kind::Off, 0, ""}));  // waits: channel 1 rests
    m.card.clear();
    EXPECT_TRUE(f.controlAdmission.admit(controlSwitches("-show").commands[0]));
    EXPECT_TRUE(f.visible.get());
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
    EXPECT_TRUE(m.card.writes().empty());
    m.clock.advance(2 * ControlAdmission::kChannelPauseMs);
    EXPECT_EQ(m.card.values(), std::vector<int>{0}) << "the waiting command still comes";
    f.unload();
    EXPECT_FALSE(f.controlAdmission.admit(controlSwitches("-show").commands[0]));
}

TEST(ControlSwitches, TheQueryGivesTheCardsByteThenEachChannel) {
    RelayState state;
    state.output = 5;
    state.on[0] = true;
    state.on[2] = true;
    state.names = {"Lampe", "", "Pumpe an der Tür", "[Hier klicken um Namen zu ändern]", "E", "F",
                   "G",     "H"};
    EXPECT_EQ(queryText(state),
              "5\n1 on Lampe\n2 off\n3 on Pumpe an der Tür\n"
              "4 off [Hier klicken um Namen zu ändern]\n5 off E\n6 off F\n7 off G\n8 off H\n");
}

// A name set in the file, or by another program, reaches the terminal: no escape sequence of
// it may set the title or clear the screen, and a long one stays one bounded line.
TEST(ControlSwitches, TheQueryShowsNamesAsOutsideText) {
    RelayState state;
    state.names = {"\x1b]0;owned\x07Lampe",
                   "\x1b[2J\x1b[H",
                   "\xc2\x9b"
                   "2J",
                   "Zeile\nzwei",
                   "Tür\xff",
                   std::string(100000, 'x'),
                   "G",
                   "H"};
    const std::string text = queryText(state);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x07'), std::string::npos);
    EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 9) << "one line per channel";
    EXPECT_NE(text.find("1 off ?]0;owned?Lampe\n"), std::string::npos) << text;
    EXPECT_NE(text.find("2 off ?[2J?[H\n"), std::string::npos);
    EXPECT_NE(text.find("3 off ?2J\n"), std::string::npos);
    EXPECT_NE(text.find("4 off Zeile?zwei\n"), std::string::npos);
    EXPECT_NE(text.find("5 off Tür?\n"), std::string::npos);
    EXPECT_LT(text.size(), 1000u);
}

// Without a running program the start runs as ever (the stored default here) and then acts, in
// order, each switch one click: one port write per change.
TEST(ControlSwitches, AStartThatCarriesThemActsAfterItsStartUp) {
    sim::SimMachine m;
    m.profile.writeString(m.settingsFile(), "General", "Default", "6");
    MainForm& f = *m.startMain("-on:1 -toggle:2,8 -off:3 NOHIDE")->form;
    const std::vector<int> expected{2, 6, 6, 7, 5, 133, 129};
    EXPECT_EQ(m.card.values(), expected);
    EXPECT_EQ(f.bank.txtOutput.get(), "129");
    EXPECT_TRUE(f.visible.get()) << "NOHIDE still counts";
    EXPECT_EQ(test::setting(m, "General", "Default"), "6") << "nothing stored by them";
}

TEST(ControlSwitches, AfterStandbyTheRestartBringsBackTheStateAndDoesNotActAgain) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("-toggle:1 -wait -output:&H10")->form;
    ASSERT_EQ(f.bank.lastByte(), 16);
    f.channelClicked(1);
    ASSERT_EQ(f.bank.lastByte(), 18);
    m.suspend();
    ASSERT_EQ(m.waitingCompanions().size(), 1u);
    EXPECT_EQ(m.started.back().substr(m.started.back().find("-state:")), "-state:18 -wait ");
    m.card.clear();
    m.resume();
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(m.card.values().back(), 18);
    EXPECT_EQ(m.runningMain()->form->bank.lastByte(), 18);
}

}  // namespace
}  // namespace kw
