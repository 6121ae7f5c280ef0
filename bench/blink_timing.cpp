// How closely the Qt timers keep a blink group's rhythm: runs one member at a given interval and
// takes the time of every port write, as the port service sees it. With --floor first, the same
// figures of the least a program can do: a timerfd with absolute deadlines, read in a loop.
#include <sys/timerfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/core/blink_groups.hpp"
#include "platform/linux/timer_qt.hpp"

namespace {

using Clock = std::chrono::steady_clock;

class StampingPort : public kw::PortService {
public:
    std::vector<Clock::time_point> stamps;
    void writePort(std::int32_t, std::uint8_t) override { stamps.push_back(Clock::now()); }
};

// Each period against the interval: their count, mean, p99 deviation and largest deviation.
int report(const std::vector<Clock::time_point>& stamps, int interval) {
    std::vector<double> deviation;
    double sum = 0;
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        const double ms =
            std::chrono::duration<double, std::milli>(stamps[i] - stamps[i - 1]).count();
        sum += ms;
        deviation.push_back(std::fabs(ms - interval));
    }
    if (deviation.empty()) {
        std::printf("interval %d ms: no ticks\n", interval);
        return 1;
    }
    std::sort(deviation.begin(), deviation.end());
    const double p99 = deviation[std::min(deviation.size() - 1, deviation.size() * 99 / 100)];
    std::printf("interval %d ms: %zu periods, mean %.3f ms, p99 deviation %.3f ms, max %.3f ms\n",
                interval, deviation.size(), sum / static_cast<double>(deviation.size()), p99,
                deviation.back());
    return 0;
}

std::vector<Clock::time_point> timerfdLoop(int interval, int seconds) {
    std::vector<Clock::time_point> stamps;
    const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (fd < 0) return stamps;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    itimerspec when{};
    when.it_interval.tv_sec = interval / 1000;
    when.it_interval.tv_nsec = (interval % 1000) * 1'000'000L;
    when.it_value = now;
    when.it_value.tv_nsec += when.it_interval.tv_nsec;
    when.it_value.tv_sec += when.it_interval.tv_sec + when.it_value.tv_nsec / 1'000'000'000L;
    when.it_value.tv_nsec %= 1'000'000'000L;
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr);
    const auto end = Clock::now() + std::chrono::milliseconds(seconds * 1000 + interval / 2);
    std::uint64_t expirations = 0;
    while (Clock::now() < end && read(fd, &expirations, sizeof expirations) > 0)
        stamps.push_back(Clock::now());
    close(fd);
    return stamps;
}

}  // namespace

int main(int argc, char** argv) {
    const bool floor = argc > 1 && std::strcmp(argv[1], "--floor") == 0;
    if (floor) {
        --argc;
        ++argv;
    }
    const int interval = argc > 1 ? std::atoi(argv[1]) : 10;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (floor) return report(timerfdLoop(interval, seconds), interval);

    QCoreApplication app(argc, argv);
    kw::TimerQt timers;
    StampingPort port;
    kw::RelayBank bank(port, timers);
    kw::BlinkGroups blink(bank);
    blink.group1.speed.setPosition(interval);
    blink.group1.member[0] = 1;
    port.stamps.clear();
    // A coarse single shot may end the run 5 % early or late; the run's length should not vary.
    QTimer::singleShot(seconds * 1000 + interval / 2, Qt::PreciseTimer, &app,
                       &QCoreApplication::quit);
    app.exec();
    return report(port.stamps, interval);
}
