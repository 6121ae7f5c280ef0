// A resume that comes while the companion is still on its way: the relays come back once, by
// whichever program hears it, and never by two.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "main/standby/handoff.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using sim::MainProcess;

// Kanalwerk at 37 with the card's writes so far.
struct At37 {
    sim::SimMachine m;
    MainProcess* first = nullptr;
    std::size_t writes = 0;
    At37() {
        first = m.startMain("");
        for (int i : {0, 2, 5})
            first->form->channelClicked(i);
        writes = m.card.values().size();
    }
    std::vector<int> writesSince() const {
        const auto& v = m.card.values();
        return {v.begin() + static_cast<std::ptrdiff_t>(writes), v.end()};
    }
};

const std::vector<int> kRestartWrites{1, 5, 37, 37};  // channel by channel, then the final write

TEST(QuickResume, TheRelaysComeBackOnceWhereverTheResumeMeetsTheHandoff) {
    enum class When { BeforeTheCompanionRuns, BeforeItsWordMainFirst, BeforeItsWordItFirst, After };
    struct Case {
        const char* name;
        When when;
        bool firstStays;
        std::vector<int> writes;
    };
    const Case cases[] = {
        // Nobody but Kanalwerk could hear it: it stays and writes the byte once more.
        {"before the companion runs", When::BeforeTheCompanionRuns, true, {37}},
        // Both hear it; Kanalwerk, first, ends the companion before it starts anything.
        {"before its word, Kanalwerk first", When::BeforeItsWordMainFirst, true, {37}},
        // The companion, first, starts a Kanalwerk that finds the first one still running.
        {"before its word, the companion first", When::BeforeItsWordItFirst, true, {37}},
        {"after its word", When::After, false, kRestartWrites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        At37 s;
        sim::SimMachine& m = s.m;
        m.holdWords = c.when != When::After;
        m.deliver(kPbtApmSuspend);
        ASSERT_TRUE(s.first->form->handingOff());
        EXPECT_FALSE(s.first->process.ended) << "no end before the companion listens";
        switch (c.when) {
            case When::BeforeTheCompanionRuns:
                m.deliver(kPbtApmResumeSuspend);
                break;
            case When::BeforeItsWordMainFirst:
                m.settle();
                ASSERT_EQ(m.waitingCompanions().size(), 1u);
                m.deliver(kPbtApmResumeSuspend);  // the main program's window first
                break;
            case When::BeforeItsWordItFirst:
                m.settle();
                ASSERT_EQ(m.waitingCompanions().size(), 1u);
                m.waitingCompanions()[0]->window.deliver(kWmPowerBroadcast, kPbtApmResumeSuspend);
                s.first->form->hookMessage(kWmPowerBroadcast, kPbtApmResumeSuspend);
                break;
            case When::After:
                m.settle();
                EXPECT_EQ(m.runningMain(), nullptr);
                m.deliver(kPbtApmResumeSuspend);
                break;
        }
        m.sayListening();  // a word still under way arrives late
        m.settle();
        ASSERT_NE(m.runningMain(), nullptr);
        // The first one was started without arguments; a restart carries the byte.
        EXPECT_EQ(m.runningMain()->arguments, c.firstStays ? "" : "-state:37 ");
        EXPECT_TRUE(m.waitingCompanions().empty()) << "no companion left to start another";
        EXPECT_EQ(s.writesSince(), c.writes);
        EXPECT_EQ(m.runningMain()->form->bank.txtOutput.get(), "37");
        if (c.firstStays) {
            EXPECT_FALSE(std::filesystem::exists(m.settingsFile())) << "no shutdown ran";
            EXPECT_TRUE(s.first->report.messages.empty()) << "a suspend that failed is no fault";
            // Still in charge: the next suspend hands off as ever.
            m.holdWords = false;
            m.suspend();
            EXPECT_EQ(m.runningMain(), nullptr);
            m.card.clear();
            m.resume();
            ASSERT_NE(m.runningMain(), nullptr);
            EXPECT_EQ(m.card.values(), kRestartWrites);
        }
    }
}

TEST(QuickResume, ACompanionThatNeverListensIsEndedAtTheBoundAndKanalwerkSaysSo) {
    At37 s;
    sim::SimMachine& m = s.m;
    m.holdWords = true;
    m.suspend();
    ASSERT_EQ(m.waitingCompanions().size(), 1u);
    m.clock.advance(kCompanionListenMs - 1);
    EXPECT_TRUE(s.first->form->handingOff());
    EXPECT_TRUE(s.first->report.messages.empty());
    m.clock.advance(1);
    EXPECT_FALSE(s.first->form->handingOff());
    EXPECT_TRUE(m.waitingCompanions().empty());
    ASSERT_EQ(s.first->report.messages.size(), 1u);
    EXPECT_EQ(s.first->report.messages[0],
              "Ruhewacht meldete sich nicht innerhalb von 2 Sekunden; Kanalwerk läuft weiter.");
    EXPECT_TRUE(s.writesSince().empty()) << "the relays as they are";
    m.sayListening();  // too late
    // The machine may have slept meanwhile: the card gets its byte at the resume, once.
    m.resume();
    m.resume();
    EXPECT_EQ(m.runningMain(), s.first);
    EXPECT_EQ(s.writesSince(), (std::vector<int>{37}));
    EXPECT_EQ(m.started.size(), 1u) << "only the one companion was ever started";
}

TEST(QuickResume, ACompanionThatEndsBeforeItListensLeavesKanalwerkInCharge) {
    At37 s;
    sim::SimMachine& m = s.m;
    m.holdWords = true;
    m.suspend();
    ASSERT_EQ(m.waitingCompanions().size(), 1u);
    m.waitingCompanions()[0]->process.endProcess(3);  // it crashed
    m.settle();
    EXPECT_FALSE(s.first->form->handingOff());
    ASSERT_EQ(s.first->report.messages.size(), 1u);
    EXPECT_EQ(s.first->report.messages[0],
              "Ruhewacht endete vor dem Ruhezustand; Kanalwerk läuft weiter.");
    m.clock.advance(kCompanionListenMs);
    EXPECT_EQ(s.first->report.messages.size(), 1u) << "no second word at the bound";
    EXPECT_EQ(m.runningMain(), s.first);
    EXPECT_TRUE(s.writesSince().empty());
    m.resume();
    EXPECT_EQ(s.writesSince(), (std::vector<int>{37}));
}

TEST(QuickResume, WhileTheCompanionStartsASecondSuspendStartsNoOther) {
    At37 s;
    sim::SimMachine& m = s.m;
    m.holdWords = true;
    m.deliver(kPbtApmSuspend);
    m.deliver(kPbtApmStandby);
    m.deliver(kPbtApmSuspend);
    m.settle();
    EXPECT_EQ(m.started.size(), 1u);
    m.sayListening();
    m.settle();
    EXPECT_EQ(m.runningMain(), nullptr);
    ASSERT_EQ(m.waitingCompanions().size(), 1u);
    m.resume();
    ASSERT_NE(m.runningMain(), nullptr);
    EXPECT_EQ(s.writesSince(), kRestartWrites);
}

TEST(QuickResume, EndedByTheUserWhileTheCompanionStartsNothingComesBack) {
    At37 s;
    sim::SimMachine& m = s.m;
    m.holdWords = true;
    m.suspend();
    ASSERT_EQ(m.waitingCompanions().size(), 1u);
    s.first->form->unload();
    m.settle();
    EXPECT_EQ(m.runningMain(), nullptr);
    EXPECT_TRUE(m.waitingCompanions().empty());
    m.resume();
    EXPECT_EQ(m.runningMain(), nullptr);
    EXPECT_EQ(m.started.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m.settingsFile())) << "an ordinary end, with its saving";
}

}  // namespace
}  // namespace kw
