// Periodic timers of the Qt event loop, kept to absolute deadlines: a timerfd that the event loop
// watches, so that a tick comes at its time to the tens of microseconds and not at the loop's
// millisecond steps.
#pragma once

#include <memory>

#include "platform/timer.hpp"

namespace kw {

class TimerQt : public TimerService {
public:
    TimerQt();
    ~TimerQt() override;
    TimerQt(const TimerQt&) = delete;
    TimerQt& operator=(const TimerQt&) = delete;

    // An interval below 1 ms ticks first at the event loop's next pass and then every 1 ms, so
    // that a timer never spins. Timers due at the same moment tick in the order they were
    // started.
    std::unique_ptr<PeriodicTimer> createTimer(std::function<void()> onTick) override;

    class Clock;

private:
    std::shared_ptr<Clock> clock_;
};

}  // namespace kw
