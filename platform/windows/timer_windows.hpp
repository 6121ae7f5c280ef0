// The blink timers on Windows: high-resolution waitable timers, waited on by the message loop,
// so that a tick comes at the set interval and not at the next 15.6 ms step of the system tick
// that SetTimer gives (a 100 ms blink would run at 109 ms).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/timer.hpp"

namespace kw {

class TimerWindows : public TimerService {
public:
    TimerWindows();
    ~TimerWindows() override;
    TimerWindows(const TimerWindows&) = delete;
    TimerWindows& operator=(const TimerWindows&) = delete;

    std::unique_ptr<PeriodicTimer> createTimer(std::function<void()> onTick) override;

    // For the message loop: the handles to wait on, and the tick of the one that was signalled.
    std::vector<void*> handles() const;
    void fired(void* handle);

    // Whether the timers are high-resolution ones; otherwise the system's timer period was
    // lowered to 1 ms for the life of this object.
    bool highResolution() const { return highResolution_; }

    class Entry;

private:
    friend class Entry;
    std::vector<Entry*> entries_;
    bool highResolution_ = true;
    bool periodLowered_ = false;
};

}  // namespace kw
