/*
 * Runs periodic callbacks on waitable timers that the message loop waits on itself. The loop takes
 * the handles of the running timers from handles(), waits, and passes the signalled one to
 * fired(), which re-arms that timer and calls its callback. Each Entry registers itself in the
 * service's list and leaves it when destroyed, so the service must outlive its timers.
 */
#include "platform/windows/timer_windows.hpp"

#include <windows.h>

#include <timeapi.h>
#include <algorithm>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace kw {
namespace {

std::int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t counterFrequency() {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
}

}  // namespace

class TimerWindows::Entry : public PeriodicTimer {
public:
    Entry(TimerWindows& owner, HANDLE handle, std::function<void()> onTick)
        : owner_(owner), handle_(handle), onTick_(std::move(onTick)) {
        owner_.entries_.push_back(this);
    }
    ~Entry() override {
        CancelWaitableTimer(handle_);
        CloseHandle(handle_);
        auto& v = owner_.entries_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    void start(std::int32_t intervalMs) override {
        // At 10,000,000 counts a second, 100 ms are 1,000,000 counts; intervals below 1 ms count
        // as 1 ms.
        interval_ = std::max<std::int64_t>(1, intervalMs) * frequency_ / 1000;
        running_ = true;
        due_ = counterNow() + interval_;
        arm();
    }
    void stop() override {
        running_ = false;
        CancelWaitableTimer(handle_);
    }

    HANDLE handle() const { return handle_; }
    bool running() const { return running_; }

    void fire() {
        // A signal may already be on its way when stop() is called; it must not tick.
        if (!running_) return;
        // The next tick keeps to the grid of the first, so that intervals do not drift; one
        // that came too late for its slot (a long handler, a modal loop) ticks once and the
        // grid starts anew from now.
        const std::int64_t now = counterNow();
        due_ += interval_;
        // With an interval of 100, a tick due at 200 and handled at 210 sets 300; handled at 350
        // it sets 450.
        if (due_ <= now) due_ = now + interval_;
        // Armed before the callback, so that a stop() or start() made inside it has the last word.
        arm();
        if (onTick_) onTick_();
    }

private:
    void arm() {
        const std::int64_t left = std::max<std::int64_t>(0, due_ - counterNow());
        LARGE_INTEGER relative;
        // Negative: relative, in 100 ns units.
        relative.QuadPart = -(left * 10000000 / frequency_);
        // Period 0 makes it fire once; the next tick comes from fire() arming it again.
        SetWaitableTimer(handle_, &relative, 0, nullptr, nullptr, FALSE);
    }

    TimerWindows& owner_;
    HANDLE handle_;
    std::function<void()> onTick_;
    std::int64_t frequency_ = counterFrequency();
    std::int64_t interval_ = 0;
    std::int64_t due_ = 0;
    bool running_ = false;
};

TimerWindows::TimerWindows() = default;

TimerWindows::~TimerWindows() {
    if (periodLowered_) timeEndPeriod(1);
}

std::unique_ptr<PeriodicTimer> TimerWindows::createTimer(std::function<void()> onTick) {
    HANDLE handle = nullptr;
    if (highResolution_) {
        handle = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                        TIMER_ALL_ACCESS);
        // One failure settles it: later timers go straight to the ordinary kind.
        highResolution_ = handle != nullptr;
    }
    if (!handle) {
        // Before Windows 10 1803 there are no high-resolution timers: a 1 ms system timer
        // period makes the ordinary ones as exact.
        if (!periodLowered_) periodLowered_ = timeBeginPeriod(1) == TIMERR_NOERROR;
        handle = CreateWaitableTimerW(nullptr, FALSE, nullptr);
    }
    if (!handle) return nullptr;
    return std::make_unique<Entry>(*this, handle, std::move(onTick));
}

std::vector<void*> TimerWindows::handles() const {
    std::vector<void*> out;
    for (const Entry* e : entries_)
        if (e->running()) out.push_back(e->handle());
    return out;
}

void TimerWindows::fired(void* handle) {
    for (Entry* e : entries_) {
        if (e->handle() == handle) {
            e->fire();
            // The callback may have changed entries_, so the loop must not go on.
            return;
        }
    }
}

}  // namespace kw
