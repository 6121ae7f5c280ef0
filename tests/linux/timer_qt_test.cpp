#include "platform/linux/timer_qt.hpp"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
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

// Each tick is due a whole number of intervals after the start, from the deadline before it and
// not from the moment it ran: none comes early, and the lateness of one is not carried into the
// next, so a hundred ticks end where a hundred intervals do.
TEST_F(QtTimerTest, TicksKeepToDeadlinesWithoutDrift) {
    constexpr int kInterval = 10;
    constexpr int kTicks = 100;
    std::vector<Clock::time_point> ticks;
    QEventLoop loop;
    auto timer = timers.createTimer([&] {
        ticks.push_back(Clock::now());
        if (ticks.size() == kTicks) loop.quit();
    });
    const auto start = Clock::now();
    timer->start(kInterval);
    QTimer::singleShot(kTicks * kInterval * 5, &loop, &QEventLoop::quit);  // should it hang
    loop.exec();
    ASSERT_EQ(ticks.size(), std::size_t(kTicks));
    std::vector<double> late;  // after each tick's deadline, in milliseconds
    for (int n = 0; n < kTicks; ++n)
        late.push_back(std::chrono::duration<double, std::milli>(ticks[n] - start -
                                                                 milliseconds(kInterval * (n + 1)))
                           .count());
    EXPECT_GE(*std::min_element(late.begin(), late.end()), 0.0) << "a tick came early";
    // The least late of the first ticks and of the last: what a busy machine adds to single
    // ticks drops out, and what a timer adds to every interval adds up.
    const double first = *std::min_element(late.begin(), late.begin() + 10);
    const double last = *std::min_element(late.end() - 10, late.end());
    EXPECT_LT(last - first, 1.0) << "first ticks " << first << " ms late, last " << last;
}

// A tick that waits in an event loop of its own (a dialog, say) lets the other timers tick
// meanwhile, but not itself: its next tick comes after it has ended.
TEST_F(QtTimerTest, TickWithAnEventLoopOfItsOwnIsNotEnteredAgain) {
    int depth = 0;
    int deepest = 0;
    int others = 0;
    int outer = 0;
    QEventLoop nested;
    auto other = timers.createTimer([&] {
        if (++others == 5) nested.quit();
    });
    auto timer = timers.createTimer([&] {
        ++outer;
        deepest = std::max(deepest, ++depth);
        if (outer == 1) {
            other->start(1);
            QTimer::singleShot(5000, &nested, &QEventLoop::quit);  // should it hang
            nested.exec();
        }
        --depth;
    });
    timer->start(1);
    ASSERT_TRUE(test::waitFor([&] { return outer >= 3; }));
    EXPECT_GE(others, 5);
    EXPECT_EQ(deepest, 1);
}

// A tick may end another timer that was due at the same pass: the ended one never ticks.
TEST_F(QtTimerTest, TimerEndedByAnotherTickNeverTicks) {
    int first = 0;
    int second = 0;
    std::unique_ptr<PeriodicTimer> ended = timers.createTimer([&] { ++second; });
    auto timer = timers.createTimer([&] {
        ++first;
        ended.reset();
    });
    // Started first, so due first, each interval.
    timer->start(5);
    ended->start(5);
    ASSERT_TRUE(test::waitFor([&] { return first >= 3; }));
    EXPECT_EQ(second, 0);
}

}  // namespace
}  // namespace kw
