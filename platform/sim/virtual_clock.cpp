#include "platform/sim/virtual_clock.hpp"

namespace kw::sim {

class VirtualTimer : public PeriodicTimer {
public:
    VirtualTimer(VirtualClock& clock, std::shared_ptr<VirtualClock::Entry> e)
        : clock_(clock), entry_(std::move(e)) {}
    ~VirtualTimer() override {
        entry_->running = false;
        entry_->tick = nullptr;
    }
    void start(std::int32_t intervalMs) override {
        entry_->running = true;
        entry_->interval = intervalMs < 1 ? 1 : intervalMs;
        clock_.schedule(*entry_, clock_.now() + entry_->interval);
    }
    void stop() override { entry_->running = false; }

private:
    VirtualClock& clock_;
    std::shared_ptr<VirtualClock::Entry> entry_;
};

std::unique_ptr<PeriodicTimer> VirtualClock::createTimer(std::function<void()> onTick) {
    auto e = std::make_shared<Entry>();
    e->tick = std::move(onTick);
    entries_.push_back(e);
    return std::make_unique<VirtualTimer>(*this, e);
}

void VirtualClock::schedule(Entry& e, std::int64_t due) {
    e.due = due;
    e.order = nextOrder_++;
}

void VirtualClock::advance(std::int64_t ms) {
    const std::int64_t end = now_ + ms;
    for (;;) {
        std::shared_ptr<Entry> next;
        for (auto& e : entries_) {
            if (!e->running || !e->tick || e->due > end) continue;
            if (!next || e->due < next->due || (e->due == next->due && e->order < next->order))
                next = e;
        }
        if (!next) break;
        now_ = next->due;
        // The next tick is booked before this one runs, so a restart inside it wins.
        schedule(*next, next->due + next->interval);
        auto tick = next->tick;
        tick();
    }
    now_ = end;
}

}  // namespace kw::sim
