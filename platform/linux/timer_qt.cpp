/*
 * Wraps a QTimer whose timeout calls the given function; ticks arrive only while the creating
 * thread's Qt event loop runs.
 */
#include "platform/linux/timer_qt.hpp"

#include <QTimer>

namespace kw {

namespace {

class PeriodicTimerQt : public PeriodicTimer {
public:
    explicit PeriodicTimerQt(std::function<void()> onTick) : onTick_(std::move(onTick)) {
        timer_.setTimerType(Qt::PreciseTimer);
        // Capturing this is sound because the connection ends with timer_, a member of the same
        // object.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (onTick_) onTick_();
        });
    }
    // QTimer::start on a running timer restarts its countdown.
    void start(std::int32_t intervalMs) override { timer_.start(intervalMs < 1 ? 1 : intervalMs); }
    void stop() override { timer_.stop(); }

private:
    std::function<void()> onTick_;
    QTimer timer_;
};

}  // namespace

std::unique_ptr<PeriodicTimer> TimerQt::createTimer(std::function<void()> onTick) {
    return std::make_unique<PeriodicTimerQt>(std::move(onTick));
}

}  // namespace kw
