/*
 * Checks that two independent timers toggle the relay channels assigned to their groups, with one
 * port write per toggle. The groups work through the relay bank, which holds the channel states
 * and both timers and writes each new byte to a simulated port. A virtual clock fires the timers
 * as it is advanced and stamps the writes, so exact times can be compared without waiting.
 */
#include "main/core/blink_groups.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/sim/sim_port.hpp"
#include "platform/sim/virtual_clock.hpp"

namespace kw {
namespace {

// The members build on one another from top to bottom, so their order must stay.
class BlinkTest : public ::testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimPort port{&clock};
    RelayBank bank{port, clock};
    BlinkGroups blink{bank};

    std::vector<std::int64_t> times() const {
        std::vector<std::int64_t> t;
        for (const auto& w : port.writes()) t.push_back(w.atMs);
        return t;
    }
};

TEST_F(BlinkTest, ATickTogglesTheMembersInAscendingOrderWithAWriteEach) {
    blink.group1.member[0] = 1;
    blink.group1.member[1] = 1;
    blink.group1.member[2] = 2;  // only the value 1 makes a member
    clock.advance(1000);
    // Channel 0 adds 1, then channel 1 adds 2. The next tick takes them away in the same order:
    // 3-1=2, then 0.
    EXPECT_EQ(port.values(), (std::vector<int>{1, 3}));
    clock.advance(1000);
    EXPECT_EQ(port.values(), (std::vector<int>{1, 3, 2, 0}));
    EXPECT_EQ(times(), (std::vector<std::int64_t>{1000, 1000, 2000, 2000}));
}

TEST_F(BlinkTest, GroupsKeepTheirOwnRhythmThoughEveryToggleEnablesBoth) {
    blink.group2.speed.setPosition(1500);
    blink.group1.member[0] = 1;
    blink.group2.member[1] = 1;
    clock.advance(4500);
    std::vector<std::pair<std::int64_t, int>> seen;
    for (const auto& w : port.writes()) seen.push_back({w.atMs, w.value});
    // At 3000 both groups are due. Group 2 comes first, as its count began at 1500 and that of
    // group 1 at 2000. If a toggle restarted a running timer, group 1 would keep pushing group 2
    // back.
    EXPECT_EQ(seen, (std::vector<std::pair<std::int64_t, int>>{
                        {1000, 1}, {1500, 3}, {2000, 2}, {3000, 0}, {3000, 1}, {4000, 0},
                        {4500, 2}}));
}

TEST_F(BlinkTest, AllOffStopsBothGroupsAndAChannelChangeStartsThemAfresh) {
    blink.group1.member[0] = 1;
    blink.group2.member[1] = 1;
    clock.advance(1000);  // both on
    bank.AllOff();
    port.clear();
    clock.advance(5000);
    EXPECT_TRUE(port.writes().empty());
    bank.txtOutput = "8";  // typing is no channel change: still stopped
    port.clear();
    clock.advance(5000);
    EXPECT_TRUE(port.writes().empty());
    bank.ToggleChannel(5);  // at 11000: both timers count from here
    port.clear();
    clock.advance(1000);
    // The clock stood at 11000 when the channel changed, so both first ticks fall at 12000.
    EXPECT_EQ(times(), (std::vector<std::int64_t>{12000, 12000}));
}

TEST_F(BlinkTest, AllOnWhileBlinkingKeepsTheTimersAndTheNextTickSwitchesMembersOffTogether) {
    blink.group1.member[0] = 1;
    blink.group1.member[1] = 1;
    bank.chkChannel[1] = 1;  // at 0: the members are in opposite phase
    clock.advance(500);
    bank.AllOn();
    port.clear();
    clock.advance(500);
    // All on is 255. The tick removes 1, then 2, giving 254 and 252. It comes at 1000 and not
    // 1500, so the count was not restarted.
    EXPECT_EQ(port.values(), (std::vector<int>{254, 252}));
    EXPECT_EQ(times(), (std::vector<std::int64_t>{1000, 1000}));
}

TEST_F(BlinkTest, ARemovedMemberStaysAsItsLastTickLeftIt) {
    blink.group1.member[3] = 1;
    clock.advance(1000);
    blink.group1.member[3] = 0;
    clock.advance(3000);
    // Channel 3 is worth 8 and stays on: leaving a group does not switch it off.
    EXPECT_EQ(port.values(), (std::vector<int>{8}));
    EXPECT_EQ(bank.chkChannel[3], 1);
}

TEST_F(BlinkTest, AChannelInBothGroupsIsToggledAtTheTicksOfBoth) {
    blink.group1.member[0] = 1;
    blink.group2.member[0] = 1;
    clock.advance(1000);
    // Both ticks fall at 1000: the first switches the channel on, the second off again.
    EXPECT_EQ(port.values(), (std::vector<int>{1, 0}));
}

// An assigned position is rounded as the 32-bit conversion rounds and held inside the range.
TEST_F(BlinkTest, SliderRangeStepsAndClamping) {
    EXPECT_EQ(blink.group1.speed.settings().highest, 20000);
    EXPECT_EQ(blink.group2.speed.settings().highest, 60000);
    struct Case {
        double assigned;
        std::int32_t group1, group2;
    };
    // Unlike a stored speed, an assigned one is moved to the nearest end of the range: 5 becomes
    // 10, and infinity becomes the highest position.
    const Case cases[] = {{20000, 20000, 20000}, {60000, 20000, 60000}, {5, 10, 10},
                          {-1e300, 10, 10},      {1e300, 20000, 60000}, {HUGE_VAL, 20000, 60000},
                          {1500.7, 1501, 1501},  {1500.5, 1500, 1500},  {1501.5, 1502, 1502},
                          {9.5, 10, 10},         {20000.5, 20000, 20000}};
    for (const auto& c : cases) {
        blink.group1.speed.setPosition(c.assigned);
        blink.group2.speed.setPosition(c.assigned);
        EXPECT_EQ(blink.group1.speed.position(), c.group1) << c.assigned;
        EXPECT_EQ(blink.group2.speed.position(), c.group2) << c.assigned;
        EXPECT_EQ(bank.timBlink.interval, c.group1);
        EXPECT_EQ(bank.timBlink1.interval, c.group2);
    }
}

TEST_F(BlinkTest, ANewIntervalRestartsTheCountdown) {
    blink.group1.member[0] = 1;
    clock.advance(800);
    blink.group1.speed.setPosition(20000);
    clock.advance(19999);
    EXPECT_TRUE(port.writes().empty());
    clock.advance(1);
    // The 800 ms already counted are lost: 800 + 20000 = 20800.
    EXPECT_EQ(times(), (std::vector<std::int64_t>{20800}));
}

TEST_F(BlinkTest, AGroupWithoutMembersTicksWithoutEffect) {
    clock.advance(60000);
    EXPECT_TRUE(port.writes().empty());
    // Empty ticks must not stop the timer, or a member added later would not blink.
    EXPECT_TRUE(bank.timBlink.enabled);
}

}  // namespace
}  // namespace kw
