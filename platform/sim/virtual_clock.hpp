// Time that moves only when a test says so: timers fire in due order, nothing sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "platform/timer.hpp"

namespace kw::sim {

class VirtualClock : public TimerService {
public:
    std::unique_ptr<PeriodicTimer> createTimer(std::function<void()> onTick) override;

    std::int64_t now() const { return now_; }
    // Runs every tick due up to now + ms, one at a time in due order, then stops at now + ms.
    void advance(std::int64_t ms);
    // Moves time without firing anything, as a blocked thread would (a Sleep).
    void skip(std::int64_t ms) { now_ += ms; }

    struct Entry {
        std::function<void()> tick;
        bool running = false;
        std::int32_t interval = 0;
        std::int64_t due = 0;
        std::uint64_t order = 0;  // ties go to the one scheduled first
    };

private:
    friend class VirtualTimer;
    void schedule(Entry& e, std::int64_t due);

    std::int64_t now_ = 0;
    std::uint64_t nextOrder_ = 0;
    std::list<std::shared_ptr<Entry>> entries_;
};

}  // namespace kw::sim
