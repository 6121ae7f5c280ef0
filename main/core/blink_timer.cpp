/*
 * Turns changes of the enabled flag and the interval into starts and stops of one platform timer.
 */
#include "main/core/blink_timer.hpp"

namespace kw {

BlinkTimer::BlinkTimer(TimerService& timers)
    : timer_(timers.createTimer([this] {
          if (tick_) tick_();
      })) {
    enabled.onChange([this] { apply(); });
    interval.onChange([this] {
        if (enabled) apply();
    });
    // Initial values run no handler, so the first start happens here.
    apply();
}

void BlinkTimer::apply() {
    if (enabled)
        timer_->start(interval);
    else
        timer_->stop();
}

}  // namespace kw
