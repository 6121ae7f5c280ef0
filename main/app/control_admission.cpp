#include "main/app/control_admission.hpp"

#include <utility>

#include "main/app/main_form.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

bool forChannel(Kind kind) {
    return kind == Kind::On || kind == Kind::Off || kind == Kind::Toggle || kind == Kind::Pulse;
}

// What `first` and then `next` do to one channel together; none for two toggles. A pulse leaves
// the channel on for a while: an on after it keeps it pending, a toggle ends it as an off does.
std::optional<ControlCommand> then(const std::optional<ControlCommand>& first,
                                   const ControlCommand& next) {
    if (next.kind != Kind::Toggle && next.kind != Kind::On) return next;
    if (!first) return next;
    if (next.kind == Kind::On) return first->kind == Kind::Pulse ? first : next;
    ControlCommand folded = next;
    switch (first->kind) {
        case Kind::On:
        case Kind::Pulse:
            folded.kind = Kind::Off;
            return folded;
        case Kind::Off:
            folded.kind = Kind::On;
            return folded;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool ControlBatch::add(const ControlCommand& command) {
    // It switches nothing, so nothing waits for it or folds it away.
    if (command.kind == Kind::Show) return false;
    if (!forChannel(command.kind)) {
        if (whole_) ++folded_;
        for (auto& c : channel_) {
            if (c) ++folded_;
            c.reset();
        }
        whole_ = command;
        return true;
    }
    if (!isChannelIndex(command.channel)) return false;
    std::optional<ControlCommand>& c = channel_[command.channel];
    if (c) folded_ += c->kind == Kind::Toggle && command.kind == Kind::Toggle ? 2 : 1;
    c = then(c, command);
    return true;
}

void ControlBatch::add(const ControlBatch& later) {
    folded_ += later.folded_;
    if (later.whole_) {
        if (whole_) ++folded_;
        for (const auto& c : channel_)
            if (c) ++folded_;
        whole_ = later.whole_;
        channel_ = later.channel_;
        return;
    }
    for (int i = 0; i < kChannels; ++i) {
        if (!later.channel_[i]) continue;
        std::optional<ControlCommand>& c = channel_[i];
        if (c) folded_ += 1;
        c = then(c, *later.channel_[i]);
    }
}

bool ControlBatch::takes(const ControlCommand& command) const {
    if (empty()) return true;
    return forChannel(command.kind) && isChannelIndex(command.channel) &&
           !channel_[command.channel];
}

bool ControlBatch::empty() const {
    if (whole_) return false;
    for (const auto& c : channel_)
        if (c) return false;
    return true;
}

bool ControlQueue::add(const ControlCommand& command) {
    if (command.kind == Kind::Show) return false;
    if (forChannel(command.kind) && !isChannelIndex(command.channel)) return false;
    if (batches_.empty() || (!batches_.back().takes(command) && batches_.size() < kBatches))
        batches_.emplace_back();
    ControlBatch& last = batches_.back();
    const std::size_t before = last.folded();
    last.add(command);
    folded_ += last.folded() - before;
    return true;
}

void ControlQueue::push(const ControlBatch& batch) {
    if (batches_.size() < kBatches) {
        batches_.push_back(batch);
        folded_ += batch.folded();
        return;
    }
    ControlBatch& last = batches_.back();
    const std::size_t before = last.folded();
    last.add(batch);
    folded_ += last.folded() - before;
}

void ControlQueue::add(const ControlQueue& later) {
    for (const ControlBatch& batch : later.batches_)
        push(batch);
}

bool ControlInbox::put(const ControlCommand& command) {
    const std::lock_guard lock(mutex_);
    queue_.add(command);
    return !std::exchange(woken_, true);
}

bool ControlInbox::wake() {
    const std::lock_guard lock(mutex_);
    return !std::exchange(woken_, true);
}

ControlQueue ControlInbox::take() {
    const std::lock_guard lock(mutex_);
    woken_ = false;
    return std::exchange(queue_, ControlQueue{});
}

ControlAdmission::ControlAdmission(MainForm& form, TimerService& timers, ReportService& report)
    : form_(form), report_(report) {
    for (int i = 0; i < kChannels; ++i)
        rest_[i] = timers.createTimer([this, i] { rested(i); });
    calm_ = timers.createTimer([this] { calmCheck(); });
}

bool ControlAdmission::refused() {
    if (form_.ended()) return true;
    if (!closed_) return false;
    if (!closedSaid_)
        report_.report(
            "Kanalwerk übergibt die Relais für den Standby an Ruhewacht; Befehle von außen werden "
            "nicht mehr ausgeführt.");
    closedSaid_ = true;
    return true;
}

bool ControlAdmission::admit(const ControlCommand& command) {
    if (refused()) return false;
    // No relay changes: no pause of a channel holds it back.
    if (command.kind == Kind::Show) return applyControl(form_, command);
    admittedSinceCalm_ = true;
    const std::size_t before = waiting_.folded();
    if (!waiting_.add(command)) return false;
    if (waiting_.folded() > before) saySkipped();
    apply();
    return true;
}

bool ControlAdmission::admit(const ControlQueue& queue) {
    if (queue.empty() && queue.folded() == 0) return !refused();
    if (refused()) return false;
    admittedSinceCalm_ = true;
    const std::size_t before = waiting_.folded();
    waiting_.add(queue);
    if (waiting_.folded() > before) saySkipped();
    apply();
    return true;
}

void ControlAdmission::close() {
    closed_ = true;
    waiting_ = ControlQueue{};
    answerAskers();
}

void ControlAdmission::whenIdle(std::function<void()> then) {
    if (waiting_.empty() || askers_.size() >= kAskersMost) {
        then();
        return;
    }
    askers_.push_back(std::move(then));
}

void ControlAdmission::answerAskers() {
    // An answer may ask or command again: those wait for the next time.
    std::vector<std::function<void()>> now;
    now.swap(askers_);
    for (const auto& ask : now)
        ask();
}

void ControlAdmission::reopen() {
    closed_ = false;
    closedSaid_ = false;
}

void ControlAdmission::apply() {
    if (closed_ || form_.ended()) {
        waiting_ = ControlQueue{};
        answerAskers();
        return;
    }
    // The card's bits that a command changed rest; a command for all of them waits for all.
    const auto written = [this](std::uint8_t before) {
        const unsigned changed = static_cast<unsigned>(before ^ form_.bank.lastByte());
        for (int i = 0; i < kChannels; ++i) {
            if ((changed & (1u << i)) == 0) continue;
            resting_[i] = true;
            rest_[i]->start(kChannelPauseMs);
        }
    };
    while (!waiting_.empty() && !form_.ended()) {
        ControlBatch& batch = waiting_.front();
        if (batch.whole()) {
            for (const bool r : resting_)
                if (r) return;
            const std::uint8_t before = form_.bank.lastByte();
            const ControlCommand whole = *batch.whole();
            batch.dropWhole();
            applyControl(form_, whole);
            written(before);
        }
        for (int i = 0; i < kChannels && !form_.ended(); ++i) {
            const std::optional<ControlCommand> command = batch.channelCommand(i);
            if (!command || resting_[i]) continue;
            const std::uint8_t before = form_.bank.lastByte();
            batch.dropChannel(i);
            applyControl(form_, *command);
            written(before);
        }
        // The next batch comes after this one, whole.
        if (!batch.empty()) return;
        waiting_.popFront();
    }
    answerAskers();
}

void ControlAdmission::rested(int index) {
    rest_[index]->stop();
    resting_[index] = false;
    apply();
}

void ControlAdmission::calmCheck() {
    if (admittedSinceCalm_ || !waiting_.empty()) {
        admittedSinceCalm_ = false;
        return;
    }
    // Over: the next burst that comes too fast is said again.
    calm_->stop();
    skippedSaid_ = false;
}

void ControlAdmission::saySkipped() {
    if (skippedSaid_) return;
    skippedSaid_ = true;
    admittedSinceCalm_ = false;
    calm_->start(kCalmMs);
    report_.report(
        "Befehle von außen kommen schneller, als ein Relais schaltet: Kanalwerk schaltet jeden "
        "Kanal höchstens alle 10 ms und überspringt die Zwischenstände; es gilt der letzte "
        "Befehl.");
}

}  // namespace kw
