// The one way in for commands from outside the window (a second start's switches, the session
// bus, a broker, WM_COPYDATA): what a network thread hears waits in a bounded inbox, a channel
// changes at most once per pause from outside, and the standby notice closes the way in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "main/app/control.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace kw {

// Commands folded into what they do together, in the order they came: the last command for
// all channels (AllOn, AllOff, Output) first, then what each channel's commands after it do
// together. Applied in that order it leaves the card as the commands one by one would; only
// the steps between are not written. Its size does not grow with the commands folded into it.
class ControlBatch {
public:
    using Kind = ControlCommand::Kind;

    // False for a command of a channel that does not exist, and for Show, which switches
    // nothing: it is left out.
    bool add(const ControlCommand& command);
    // Whether add(command) would leave every command in it to be written: a command of a
    // channel that has none here yet, or anything in an empty batch.
    bool takes(const ControlCommand& command) const;
    // `later` came after everything here.
    void add(const ControlBatch& later);

    bool empty() const;
    // Commands that went in and will not be written on their own: a later one made them moot.
    std::size_t folded() const { return folded_; }

    const std::optional<ControlCommand>& whole() const { return whole_; }
    // On, Off, Toggle or Pulse: what channel `index`'s commands since whole() do together.
    std::optional<Kind> channel(int index) const {
        if (!channel_[index]) return std::nullopt;
        return channel_[index]->kind;
    }
    const std::optional<ControlCommand>& channelCommand(int index) const { return channel_[index]; }
    void dropWhole() { whole_.reset(); }
    void dropChannel(int index) { channel_[index].reset(); }

private:
    std::optional<ControlCommand> whole_;
    std::array<std::optional<ControlCommand>, kChannels> channel_{};
    std::size_t folded_ = 0;
};

// Commands waiting in the order they came: each batch after the one before it, so that a
// script's switches are written one by one. Its length is bounded: once full, what comes is
// folded into the last batch, and the newest command of a channel wins.
class ControlQueue {
public:
    static constexpr std::size_t kBatches = 16;

    bool add(const ControlCommand& command);  // false: no such channel, or Show
    void add(const ControlQueue& later);
    bool empty() const { return batches_.empty(); }
    std::size_t size() const { return batches_.size(); }
    std::size_t folded() const { return folded_; }
    ControlBatch& front() { return batches_.front(); }
    void popFront() { batches_.pop_front(); }

private:
    void push(const ControlBatch& batch);

    std::deque<ControlBatch> batches_;
    std::size_t folded_ = 0;
};

// Where a network thread leaves commands for the user-interface thread: one queue of bounded
// length, whatever comes, and one wake-up of that thread pending at most.
class ControlInbox {
public:
    // From any thread. True when the user-interface thread has no wake-up pending: the caller
    // wakes it then, for take().
    bool put(const ControlCommand& command);
    // The same for something else the caller left for that thread beside the commands.
    bool wake();
    // On the user-interface thread: everything so far; the next put() wakes it again.
    ControlQueue take();

private:
    std::mutex mutex_;
    ControlQueue queue_;
    bool woken_ = false;
};

// On the user-interface thread, one for the program: every outside command goes through it to
// the relays. Clicks and blink ticks do not: they are the user's own and never wait.
class ControlAdmission {
public:
    // A relay switches in about this time: more changes from outside only wear it.
    static constexpr std::int32_t kChannelPauseMs = 10;
    // A burst of commands that came too fast is said once; it ends after this long without one.
    static constexpr std::int32_t kCalmMs = 1000;

    ControlAdmission(MainForm& form, TimerService& timers, ReportService& report);
    ControlAdmission(const ControlAdmission&) = delete;
    ControlAdmission& operator=(const ControlAdmission&) = delete;

    // Written at once where the channels it changes have rested since their last outside change,
    // else as soon as they have; a command that comes meanwhile for the same channel takes the
    // place of the one waiting. False when refused: the program is ending, the standby has
    // begun, or the channel does not exist.
    bool admit(const ControlCommand& command);
    bool admit(const ControlQueue& queue);

    // The standby notice: what waits is dropped, and every command from now on is refused (said
    // once), until reopen().
    void close();
    // A resume with the program still here (the handoff did not happen).
    void reopen();
    bool closed() const { return closed_; }
    // Runs `then` once nothing from outside waits any more (at once when nothing does): a
    // question that came after commands is answered after they reached the card. Also when the
    // standby drops what waits. At most kAskersMost wait; one beyond is answered at once.
    static constexpr std::size_t kAskersMost = 64;
    void whenIdle(std::function<void()> then);

private:
    bool refused();
    void apply();
    void rested(int index);
    void saySkipped();
    void calmCheck();

    MainForm& form_;
    ReportService& report_;
    std::array<std::unique_ptr<PeriodicTimer>, kChannels> rest_;
    std::array<bool, kChannels> resting_{};
    void answerAskers();

    ControlQueue waiting_;
    std::vector<std::function<void()>> askers_;
    // A burst is over after a second without a command.
    std::unique_ptr<PeriodicTimer> calm_;
    bool admittedSinceCalm_ = false;
    bool skippedSaid_ = false;  // in this burst
    bool closed_ = false;
    bool closedSaid_ = false;
};

}  // namespace kw
