// How closely the Qt timers keep a blink group's rhythm: runs one member at a given interval and
// takes the time of every port write, as the port service sees it.
#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int interval = argc > 1 ? std::atoi(argv[1]) : 10;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;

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

    std::vector<double> deviation;
    double sum = 0;
    for (std::size_t i = 1; i < port.stamps.size(); ++i) {
        const double ms =
            std::chrono::duration<double, std::milli>(port.stamps[i] - port.stamps[i - 1]).count();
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
