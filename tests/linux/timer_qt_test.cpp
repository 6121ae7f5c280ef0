/*
 * Checks the Qt timers against a running event loop and the steady clock. The fixture makes sure
 * the application object exists before a test creates a timer. Ticks arrive only while `waitFor`
 * delivers events, so a plain sleep would show none; a `waitFor` whose condition is always false
 * serves as a fixed span of running loop.
 */
#include "platform/linux/timer_qt.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class QtTimerTest : public ::testing::Test {
protected:
    void SetUp() override { test::app(); }
    TimerQt timers;
};

TEST_F(QtTimerTest, TicksEveryIntervalUntilStopped) {
    int ticks = 0;
    auto timer = timers.createTimer([&] { ++ticks; });
    const auto t0 = Clock::now();
    timer->start(10);
    ASSERT_TRUE(test::waitFor([&] { return ticks >= 3; }));
    EXPECT_GE(Clock::now() - t0, milliseconds(30));
    timer->stop();
    const int stoppedAt = ticks;
    test::waitFor([] { return false; }, 40);
    EXPECT_EQ(ticks, stoppedAt);
}

TEST_F(QtTimerTest, StartAgainRestartsTheCountdown) {
    std::vector<Clock::time_point> ticks;
    auto timer = timers.createTimer([&] { ticks.push_back(Clock::now()); });
    timer->start(60);
    // The restart comes about 35 ms into the first countdown. If that one went on, it would tick
    // some 25 ms after the restart and miss the 60 ms lower bound.
    test::waitFor([] { return false; }, 35);
    ASSERT_TRUE(ticks.empty());
    const auto restart = Clock::now();
    timer->start(60);
    ASSERT_TRUE(test::waitFor([&] { return !ticks.empty(); }));
    EXPECT_GE(ticks.front() - restart, milliseconds(60));
}

TEST_F(QtTimerTest, IntervalBelowOneCountsAsOneMillisecond) {
    for (const std::int32_t interval : {0, -5}) {
        int ticks = 0;
        auto timer = timers.createTimer([&] { ++ticks; });
        timer->start(interval);
        // A zero-time timer would fire on every pass of the loop, thousands in this span.
        test::waitFor([] { return false; }, 20);
        EXPECT_GE(ticks, 1) << interval;
        // One tick per millisecond gives about 20 in this span; 30 leaves some room.
        EXPECT_LE(ticks, 30) << interval;
    }
}

TEST_F(QtTimerTest, DestroyedTimerNeverTicks) {
    int ticks = 0;
    {
        auto timer = timers.createTimer([&] { ++ticks; });
        timer->start(1);
    }
    test::waitFor([] { return false; }, 15);
    EXPECT_EQ(ticks, 0);
}

}  // namespace
}  // namespace kw
