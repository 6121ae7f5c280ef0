// Periodic timers of the user-interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace kw {

class PeriodicTimer {
public:
    virtual ~PeriodicTimer() = default;
    // Starts, or restarts, the countdown: the first tick comes one interval from now.
    virtual void start(std::int32_t intervalMs) = 0;
    virtual void stop() = 0;
};

class TimerService {
public:
    virtual ~TimerService() = default;
    // The timer calls `onTick` on the user-interface thread, never inside another handler.
    virtual std::unique_ptr<PeriodicTimer> createTimer(std::function<void()> onTick) = 0;
};

}  // namespace kw
