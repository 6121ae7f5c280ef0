// A blink timer as the form holds it: an enabled flag and an interval, over a platform timer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "main/core/value.hpp"
#include "platform/timer.hpp"

namespace kw {

class BlinkTimer {
public:
    static constexpr std::int32_t kInitialInterval = 1000;

    explicit BlinkTimer(TimerService& timers);

    // Enabling a running timer leaves its next tick where it was; disabling stops the ticks.
    Value<bool> enabled{true};
    // A new interval restarts the countdown of a running timer, as the platform timers do.
    Value<std::int32_t> interval{kInitialInterval};

    void onTick(std::function<void()> tick) { tick_ = std::move(tick); }

private:
    void apply();

    std::function<void()> tick_;
    std::unique_ptr<PeriodicTimer> timer_;
};

}  // namespace kw
