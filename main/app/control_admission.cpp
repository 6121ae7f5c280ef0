#include "main/app/control_admission.hpp"

#include <utility>

#include "main/app/main_form.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

bool forChannel(Kind kind) {
    return kind == Kind::On || kind == Kind::Off || kind == Kind::Toggle;
}

// What `first` and then `next` do to one channel together; none for two toggles.
std::optional<Kind> then(std::optional<Kind> first, Kind next) {
    if (next != Kind::Toggle || !first) return next;
    if (*first == Kind::On) return Kind::Off;
    if (*first == Kind::Off) return Kind::On;
    return std::nullopt;
}

}  // namespace

bool ControlBatch::add(const ControlCommand& command) {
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
    std::optional<Kind>& c = channel_[command.channel];
    if (c) folded_ += c == Kind::Toggle && command.kind == Kind::Toggle ? 2 : 1;
    c = then(c, command.kind);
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
        std::optional<Kind>& c = channel_[i];
        if (c) folded_ += 1;
        c = then(c, *later.channel_[i]);
    }
}

bool ControlBatch::empty() const {
    if (whole_) return false;
    for (const auto& c : channel_)
        if (c) return false;
    return true;
}

bool ControlInbox::put(const ControlCommand& command) {
    const std::lock_guard lock(mutex_);
    batch_.add(command);
    return !std::exchange(woken_, true);
}

bool ControlInbox::wake() {
    const std::lock_guard lock(mutex_);
    return !std::exchange(woken_, true);
}

ControlBatch ControlInbox::take() {
    const std::lock_guard lock(mutex_);
    woken_ = false;
    return std::exchange(batch_, ControlBatch{});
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
    admittedSinceCalm_ = true;
    const std::size_t before = waiting_.folded();
    if (!waiting_.add(command)) return false;
    if (waiting_.folded() > before) saySkipped();
    apply();
    return true;
}

bool ControlAdmission::admit(const ControlBatch& batch) {
    if (batch.empty() && batch.folded() == 0) return !refused();
    if (refused()) return false;
    admittedSinceCalm_ = true;
    const std::size_t before = waiting_.folded();
    waiting_.add(batch);
    if (waiting_.folded() > before) saySkipped();
    apply();
    return true;
}

void ControlAdmission::close() {
    closed_ = true;
    waiting_ = ControlBatch{};
}

void ControlAdmission::reopen() {
    closed_ = false;
    closedSaid_ = false;
}

void ControlAdmission::apply() {
    if (closed_ || form_.ended()) {
        waiting_ = ControlBatch{};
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
    bool anyResting = false;
    for (const bool r : resting_)
        anyResting = anyResting || r;
    if (waiting_.whole()) {
        if (anyResting) return;
        const std::uint8_t before = form_.bank.lastByte();
        const ControlCommand whole = *waiting_.whole();
        waiting_.dropWhole();
        applyControl(form_, whole);
        written(before);
    }
    for (int i = 0; i < kChannels && !form_.ended(); ++i) {
        const std::optional<Kind> kind = waiting_.channel(i);
        if (!kind || resting_[i]) continue;
        const std::uint8_t before = form_.bank.lastByte();
        waiting_.dropChannel(i);
        applyControl(form_, {*kind, i, ""});
        written(before);
    }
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
