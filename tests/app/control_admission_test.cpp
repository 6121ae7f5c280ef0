// Commands from outside on the virtual clock: folded into what they ask for together, at most one
// change per channel in 10 ms, the card ends as the commands one by one would leave it, a burst
// is said once, and the standby notice closes the way in.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "main/app/control_admission.hpp"
#include "main/app/main_form.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;
using sim::MainProcess;
constexpr std::int32_t kPause = ControlAdmission::kChannelPauseMs;

ControlCommand on(int k) {
    return {Kind::On, k, ""};
}
ControlCommand off(int k) {
    return {Kind::Off, k, ""};
}
ControlCommand toggle(int k) {
    return {Kind::Toggle, k, ""};
}
ControlCommand pulse(int k, std::uint32_t ms = 60'000) {
    ControlCommand c{Kind::Pulse, k, ""};
    c.milliseconds = ms;
    return c;
}
const ControlCommand kAllOn{Kind::AllOn, 0, ""};
const ControlCommand kAllOff{Kind::AllOff, 0, ""};
const ControlCommand kShow{Kind::Show, 0, ""};
ControlCommand output(int byte) {
    return {Kind::Output, 0, std::to_string(byte)};
}

// The most changes of one channel's bit that any window of `ms` holds, over the card's record.
int mostChangesPerChannel(const std::vector<sim::PortWrite>& writes, std::uint8_t start,
                          std::int64_t ms) {
    int most = 0;
    for (int k = 0; k < kChannels; ++k) {
        std::vector<std::int64_t> changes;
        std::uint8_t byte = start;
        for (const auto& w : writes) {
            if (((byte ^ w.value) >> k) & 1u) changes.push_back(w.atMs);
            byte = w.value;
        }
        for (std::size_t a = 0, b = 0; b < changes.size(); ++b) {
            while (changes[b] - changes[a] >= ms)
                ++a;
            most = std::max(most, static_cast<int>(b - a + 1));
        }
    }
    return most;
}

// Everything at one moment, as a flood comes: the card ends as the commands one by one leave
// it, every change of a channel at least 10 ms after its last one.
// A pulse is a channel's command like an on: it folds with the channel's others and leaves the
// other channels alone.
TEST(ControlBatch, APulseFoldsWithItsChannelAlone) {
    ControlBatch b;
    for (const ControlCommand& c : {on(0), pulse(1, 500), on(1), pulse(2), toggle(2), toggle(3),
                                    pulse(3, 700), pulse(4, 100), pulse(4, 900), off(5), pulse(5)})
        EXPECT_TRUE(b.add(c));
    EXPECT_FALSE(b.whole());
    EXPECT_EQ(b.channel(0), Kind::On);
    ASSERT_TRUE(b.channelCommand(1));
    EXPECT_EQ(b.channelCommand(1)->kind, Kind::Pulse) << "an on keeps the pulse pending";
    EXPECT_EQ(b.channelCommand(1)->milliseconds, 500u);
    EXPECT_EQ(b.channel(2), Kind::Off) << "a toggle ends a pulse as an off does";
    EXPECT_EQ(b.channelCommand(3)->milliseconds, 700u);
    EXPECT_EQ(b.channelCommand(4)->milliseconds, 900u) << "the newer pulse";
    EXPECT_EQ(b.channel(5), Kind::Pulse);
    EXPECT_FALSE(b.add(pulse(8))) << "no channel 9";
}

TEST(ControlAdmission, AFloodEndsAsTheCommandsOneByOneWouldLeaveTheCard) {
    std::mt19937 random(22);
    std::vector<ControlCommand> mixed;
    for (int n = 0; n < 20000; ++n) {
        const int k = static_cast<int>(random() % kChannels);
        switch (random() % 9) {
            case 0:
                mixed.push_back(kAllOn);
                break;
            case 1:
                mixed.push_back(kAllOff);
                break;
            case 2:
            case 3:
                mixed.push_back(on(k));
                break;
            case 4:
            case 5:
                mixed.push_back(off(k));
                break;
            default:
                mixed.push_back(toggle(k));
                break;
        }
    }
    struct Case {
        const char* what;
        int startState;
        std::vector<ControlCommand> commands;
        // A typed byte leaves the buttons as they were, so that the ones skipped before it
        // would have set them differently.
        bool buttonsToo = true;
    };
    const std::vector<Case> cases = {
        {"an even number of toggles", 5, std::vector<ControlCommand>(1000, toggle(0))},
        {"an odd number of toggles", 5, std::vector<ControlCommand>(1001, toggle(0))},
        {"on, off, on", 0, {on(2), off(2), on(2)}},
        {"on, then toggles", 0, {on(3), toggle(3), toggle(3), toggle(3)}},
        {"all on, then channels", 0, {kAllOn, off(1), toggle(4), toggle(4), toggle(4)}},
        {"channels, then all off, then one on", 255, {toggle(0), off(6), kAllOff, on(3)}},
        {"all on and all off in turn", 0, {kAllOn, kAllOff, kAllOn, kAllOff, kAllOn}},
        {"an output byte last", 3, {toggle(0), kAllOn, off(2), output(129)}, false},
        {"pulses among the others",
         0,
         {on(0), pulse(1), toggle(1), pulse(2), on(2), pulse(3), off(3), pulse(4), pulse(4)}},
        {"twenty thousand of every kind", 0, mixed},
        {"the window opened between them", 0, {on(1), kShow, toggle(1), kShow, kAllOn, kShow}},
    };
    // What the commands ask for, bit by bit.
    const auto askedFor = [](int byte, const std::vector<ControlCommand>& commands) {
        for (const ControlCommand& c : commands) {
            const int bit = 1 << c.channel;
            switch (c.kind) {
                case Kind::On:
                    byte |= bit;
                    break;
                case Kind::Off:
                    byte &= ~bit;
                    break;
                case Kind::Toggle:
                    byte ^= bit;
                    break;
                case Kind::Pulse:  // on for longer than the case runs
                    byte |= bit;
                    break;
                case Kind::AllOn:
                    byte = 255;
                    break;
                case Kind::AllOff:
                    byte = 0;
                    break;
                case Kind::Output:
                    byte = std::stoi(c.text);
                    break;
                case Kind::Show:
                    break;
            }
        }
        return byte;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string args = "-state:" + std::to_string(c.startState);
        sim::SimMachine direct;
        MainForm& one = *direct.startMain(args)->form;
        for (const ControlCommand& command : c.commands)
            applyControl(one, command);

        sim::SimMachine m;
        MainProcess& p = *m.startMain(args);
        m.card.clear();
        for (const ControlCommand& command : c.commands)
            EXPECT_TRUE(p.form->controlAdmission.admit(command));
        m.clock.advance(100 * kPause);
        EXPECT_EQ(relayState(*p.form).output, askedFor(c.startState, c.commands));
        EXPECT_EQ(relayState(*p.form).output, relayState(one).output);
        if (c.buttonsToo) {
            EXPECT_EQ(relayState(*p.form).on, relayState(one).on) << "the buttons too";
        }
        EXPECT_LE(
            mostChangesPerChannel(m.card.writes(), static_cast<std::uint8_t>(c.startState), kPause),
            1);
        EXPECT_LE(m.card.writes().size(), ControlQueue::kBatches * kChannels)
            << "the first commands one by one, then only what the end needs";
        EXPECT_LE(p.report.messages.size(), 1u);
    }
}

TEST(ControlAdmission, AChannelChangesAtMostOncePer10MsFromOutsideAndTheLastCommandWins) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("");
    ControlAdmission& a = p.form->controlAdmission;
    m.card.clear();
    a.admit(on(0));
    EXPECT_EQ(m.card.values(), (std::vector<int>{1})) << "the first at once";
    a.admit(off(0));
    a.admit(on(1));
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 3})) << "another channel does not wait";
    a.admit(toggle(0));  // on again, after the off
    m.clock.advance(kPause - 1);
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 3})) << "channel 1 rests";
    m.clock.advance(1);
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(m.card.writes().back().atMs, kPause);
    m.clock.advance(kPause);
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 3, 2, 3})) << "in their order, paced";
    EXPECT_EQ(m.card.writes().back().atMs, 2 * kPause);
    // A click does not wait; a command that changes nothing makes nothing wait.
    p.form->channelClicked(0);
    EXPECT_EQ(m.card.values().back(), 2) << "a click right after an outside change";
    m.clock.advance(kPause);
    a.admit(off(0));
    a.admit(on(0));
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 3, 2, 3, 2, 3}));
    // A command for every channel waits for all of them to have rested.
    a.admit(on(5));
    a.admit(kAllOff);
    EXPECT_EQ(m.card.values().back(), 35) << "channel 6 rests";
    m.clock.advance(kPause);
    EXPECT_EQ(m.card.values().back(), 0);
    EXPECT_FALSE(a.admit(on(8))) << "no channel 9";
}

// A question after commands (a -query among the switches) is answered once they reached the
// card, and at once when nothing waits; the standby dropping what waits answers it too.
TEST(ControlAdmission, AQuestionWaitsForTheCommandsBeforeIt) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("");
    ControlAdmission& a = p.form->controlAdmission;
    std::vector<int> answers;
    const auto ask = [&] { a.whenIdle([&] { answers.push_back(relayState(*p.form).output); }); };
    ask();
    EXPECT_EQ(answers, (std::vector<int>{0})) << "nothing waits: at once";
    a.admit(on(1));
    a.admit(off(1));  // rests first
    ask();
    EXPECT_EQ(answers.size(), 1u);
    m.clock.advance(kPause);
    EXPECT_EQ(answers, (std::vector<int>{0, 0})) << "after the off, not between";
    a.admit(on(2));
    a.admit(off(2));
    ask();
    a.close();
    EXPECT_EQ(answers.size(), 3u) << "the standby answers what waited";
    EXPECT_EQ(answers.back(), 4);
}

TEST(ControlAdmission, SkippedCommandsAreSaidOncePerBurst) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("");
    ControlAdmission& a = p.form->controlAdmission;
    // At the pace a relay can follow: nothing skipped, nothing said.
    for (int n = 0; n < 20; ++n) {
        a.admit(toggle(n % kChannels));
        m.clock.advance(kPause);
    }
    EXPECT_TRUE(p.report.messages.empty());
    for (int burst = 1; burst <= 2; ++burst) {
        // With lulls in it, as a broker's packets come: everything written meanwhile, and the
        // burst goes on.
        for (int n = 0; n < 5000; ++n) {
            a.admit(toggle(n % 3));
            if (n % 100 == 0) m.clock.advance(1);
            if (n % 1000 == 0) m.clock.advance(ControlAdmission::kCalmMs / 2);
        }
        ASSERT_EQ(p.report.messages.size(), static_cast<std::size_t>(burst));
        EXPECT_NE(p.report.messages.back().find("10 ms"), std::string::npos);
        m.clock.advance(2 * ControlAdmission::kCalmMs);  // over
    }
}

TEST(ControlAdmission, TheStandbyNoticeGoesAheadOfWhatWaitsAndClosesTheWayIn) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("-state:1");
    ControlAdmission& a = p.form->controlAdmission;
    a.admit(off(0));
    a.admit(on(0));  // waits: channel 1 rests
    a.admit(kAllOn);
    m.card.clear();
    m.suspend();
    ASSERT_EQ(m.started.size(), 1u);
    EXPECT_NE(m.started[0].find("-state:0 "), std::string::npos)
        << "the card's byte at the notice, not what waited";
    EXPECT_TRUE(m.card.writes().empty());
    m.clock.advance(10 * kPause);
    EXPECT_TRUE(m.card.writes().empty()) << "what waited is gone";

    // The companion cannot start: the program stays, closed until the resume.
    sim::SimMachine stays;
    stays.companionInstalled = false;
    MainProcess& q = *stays.startMain("");
    ControlAdmission& b = q.form->controlAdmission;
    stays.suspend();
    q.report.messages.clear();
    EXPECT_FALSE(b.admit(on(0)));
    EXPECT_FALSE(b.admit(kAllOn));
    EXPECT_FALSE(b.admit(kShow));
    EXPECT_FALSE(q.form->visible.get()) << "no window opens for a program handing over";
    ControlQueue queue;
    queue.add(on(1));
    EXPECT_FALSE(b.admit(queue));
    stays.clock.advance(kPause);
    EXPECT_EQ(relayState(*q.form).output, 0);
    ASSERT_EQ(q.report.messages.size(), 1u) << "refused, said once";
    EXPECT_NE(q.report.messages[0].find("Standby"), std::string::npos);
    stays.resume();
    EXPECT_TRUE(b.admit(on(0)));
    EXPECT_EQ(relayState(*q.form).output, 1);
}

TEST(ControlAdmission, TheInboxIsBoundedAndWakesOnceUntilItIsTaken) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("");
    ControlInbox inbox;
    EXPECT_TRUE(inbox.put(on(0)));
    for (int n = 0; n < 100000; ++n)
        EXPECT_FALSE(inbox.put(toggle(n % kChannels)));
    EXPECT_FALSE(inbox.put({Kind::On, 8, ""})) << "no channel 9, and no wake-up either";
    EXPECT_FALSE(inbox.wake());
    ControlQueue queue = inbox.take();
    EXPECT_LE(queue.size(), ControlQueue::kBatches);
    EXPECT_GT(queue.folded(), 99000u);
    EXPECT_TRUE(inbox.take().empty());
    EXPECT_TRUE(inbox.wake()) << "taken: the next one wakes again";
    p.form->controlAdmission.admit(queue);
    m.clock.advance(ControlQueue::kBatches * 2 * kPause);
    EXPECT_EQ(relayState(*p.form).output, 1) << "on, then an even number of toggles each";

    // From another thread while this one takes: every wake-up is taken before the next.
    ControlInbox shared;
    std::atomic<int> wakes{0};
    std::atomic<bool> done{false};
    std::thread network([&] {
        for (int n = 0; n < 200000; ++n)
            if (shared.put(toggle(1))) ++wakes;
        done = true;
    });
    int takes = 0;
    while (!done || wakes > takes) {
        if (wakes > takes) {
            EXPECT_EQ(wakes, takes + 1) << "one wake-up pending at most";
            ++takes;
            p.form->controlAdmission.admit(shared.take());
        }
    }
    network.join();
    p.form->controlAdmission.admit(shared.take());
    m.clock.advance(200000 * kPause);
    EXPECT_EQ(relayState(*p.form).output, 1) << "200 000 toggles change nothing";
}

TEST(ControlAdmission, AScriptsSwitchesAreWrittenOneByOneInTheirOrder) {
    sim::SimMachine m;
    MainProcess& p = *m.startMain("");
    ControlAdmission& a = p.form->controlAdmission;
    m.card.clear();
    for (const ControlCommand& c : {on(0), on(2), toggle(1), off(0), kAllOn, kAllOff, output(129)})
        a.admit(c);
    m.clock.advance(10 * kPause);
    EXPECT_EQ(m.card.values(), (std::vector<int>{1, 5, 7, 6, 7, 15, 31, 63, 127, 255, 254, 252, 248,
                                                 240, 224, 192, 128, 0, 129}));
    EXPECT_LE(mostChangesPerChannel(m.card.writes(), 0, kPause), 1);
    EXPECT_TRUE(p.report.messages.empty()) << "nothing skipped";
}

}  // namespace
}  // namespace kw
