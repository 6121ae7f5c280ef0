// Periodic timers of the Qt event loop, precise to the millisecond.
#pragma once

#include "platform/timer.hpp"

namespace kw {

class TimerQt : public TimerService {
public:
    // An interval below 1 ms counts as 1 ms, as in the simulation: a timer never spins.
    std::unique_ptr<PeriodicTimer> createTimer(std::function<void()> onTick) override;
};

}  // namespace kw
