#include "platform/linux/timer_qt.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

namespace kw {

namespace {

std::int64_t monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

// Every timer of the service on one timerfd, armed at the earliest absolute deadline. A tick
// moves its timer's deadline on by one interval from the last deadline, not from the moment it
// ran, so that periods neither drift nor bunch at the event loop's millisecond steps.
class TimerQt::Clock {
public:
    struct Entry {
        std::uint64_t id = 0;
        std::uint64_t started = 0;  // ties go to the timer started first
        std::int64_t due = 0;
        std::int64_t period = 0;
        bool running = false;
        bool ticking = false;
        std::function<void()> onTick;
    };

    Clock() : fd_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {
        if (fd_ < 0) return;
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { expired(); });
    }
    ~Clock() {
        notifier_.reset();
        if (fd_ >= 0) close(fd_);
    }
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    bool works() const { return fd_ >= 0; }

    std::uint64_t add(std::function<void()> onTick) {
        Entry e;
        e.id = ++lastId_;
        e.onTick = std::move(onTick);
        entries_.push_back(std::move(e));
        return lastId_;
    }
    void remove(std::uint64_t id) {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [id](const Entry& e) { return e.id == id; }),
                       entries_.end());
        arm();
    }
    void start(std::uint64_t id, std::int32_t intervalMs) {
        Entry* e = find(id);
        if (!e) return;
        e->period = std::int64_t(intervalMs < 1 ? 1 : intervalMs) * 1'000'000;
        // An interval of 0 is "once the event is over": the loop's next pass, without a sleep.
        e->due = monotonicNs() + (intervalMs < 1 ? 0 : e->period);
        e->started = ++lastStart_;
        e->running = true;
        arm();
    }
    void stop(std::uint64_t id) {
        if (Entry* e = find(id)) e->running = false;
        arm();
    }

private:
    Entry* find(std::uint64_t id) {
        for (Entry& e : entries_)
            if (e.id == id) return &e;
        return nullptr;
    }

    // The next timer to tick by `now`: the earliest deadline, and of equal ones the first
    // started. One whose tick is still running (a nested event loop) waits for its end.
    Entry* nextDue(std::int64_t now) {
        Entry* next = nullptr;
        for (Entry& e : entries_) {
            if (!e.running || e.ticking || e.due > now) continue;
            if (!next || e.due < next->due || (e.due == next->due && e.started < next->started))
                next = &e;
        }
        return next;
    }

    void arm() {
        if (fd_ < 0) return;
        std::int64_t earliest = 0;
        for (const Entry& e : entries_)
            if (e.running && !e.ticking && (earliest == 0 || e.due < earliest)) earliest = e.due;
        itimerspec when{};
        if (earliest != 0) {
            // Zero would disarm the timer: a deadline that has passed is one nanosecond.
            when.it_value.tv_sec = std::max<std::int64_t>(earliest, 1) / 1'000'000'000;
            when.it_value.tv_nsec = std::max<std::int64_t>(earliest, 1) % 1'000'000'000;
        }
        timerfd_settime(fd_, TFD_TIMER_ABSTIME, &when, nullptr);
    }

    void expired() {
        std::uint64_t count = 0;
        while (read(fd_, &count, sizeof count) > 0) {
        }
        const std::int64_t now = monotonicNs();
        while (Entry* e = nextDue(now)) {
            e->due += e->period;
            // Late by a whole interval or more (a long handler, a busy machine): one tick for
            // the missed ones, and the next a full interval from now.
            if (e->due <= now) e->due = now + e->period;
            e->ticking = true;
            const std::uint64_t id = e->id;
            const std::function<void()> tick = e->onTick;
            arm();
            if (tick) tick();
            // The tick may have ended its timer, or others.
            if (Entry* still = find(id)) still->ticking = false;
        }
        arm();
    }

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<Entry> entries_;
    std::uint64_t lastId_ = 0;
    std::uint64_t lastStart_ = 0;
};

namespace {

class PeriodicTimerFd : public PeriodicTimer {
public:
    PeriodicTimerFd(std::shared_ptr<TimerQt::Clock> clock, std::uint64_t id)
        : clock_(std::move(clock)), id_(id) {}
    ~PeriodicTimerFd() override { clock_->remove(id_); }
    PeriodicTimerFd(const PeriodicTimerFd&) = delete;
    PeriodicTimerFd& operator=(const PeriodicTimerFd&) = delete;

    void start(std::int32_t intervalMs) override { clock_->start(id_, intervalMs); }
    void stop() override { clock_->stop(id_); }

private:
    std::shared_ptr<TimerQt::Clock> clock_;
    std::uint64_t id_;
};

// Where no timerfd can be made: Qt's own timers, to the millisecond.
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

TimerQt::TimerQt() = default;
TimerQt::~TimerQt() = default;

std::unique_ptr<PeriodicTimer> TimerQt::createTimer(std::function<void()> onTick) {
    // Made with the first timer: the notifier needs the event loop's thread and its dispatcher.
    if (!clock_) clock_ = std::make_shared<Clock>();
    if (!clock_->works()) return std::make_unique<PeriodicTimerQt>(std::move(onTick));
    const std::uint64_t id = clock_->add(std::move(onTick));
    return std::make_unique<PeriodicTimerFd>(clock_, id);
}

}  // namespace kw
