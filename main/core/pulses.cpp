#include "main/core/pulses.hpp"

#include "main/text/number.hpp"

namespace kw {

bool isPulseTime(std::int64_t ms) {
    return ms >= kPulseLeastMs && ms <= kPulseMostMs;
}

Pulses::Pulses(RelayBank& bank, TimerService& timers) : bank_(bank), seen_(bank.lastByte()) {
    for (int i = 0; i < kChannels; ++i)
        timers_[i] = timers.createTimer([this, i] { expire(i); });
    bank_.txtOutput.observe([this](const std::string& text) { outputChanged(text); });
}

void Pulses::setStored(int index, std::optional<std::int32_t> ms) {
    stored_[index] = ms && isPulseTime(*ms) ? ms : std::nullopt;
}

bool Pulses::pulse(int index, std::int32_t ms) {
    // Without its timer (the system had none left to give) nothing would switch it off again.
    if (!isPulseTime(ms) || !timers_[index]) return false;
    switchChannel(index, true);
    // The switch-on may have started the stored time; the one asked for wins.
    arm(index, ms);
    return true;
}

std::uint8_t Pulses::pendingBits() const {
    unsigned bits = 0;
    for (int i = 0; i < kChannels; ++i)
        if (pending_[i]) bits |= 1u << i;
    return static_cast<std::uint8_t>(bits);
}

void Pulses::endAll() {
    for (int i = 0; i < kChannels; ++i)
        if (pending_[i]) expire(i);
}

void Pulses::outputChanged(const std::string& text) {
    // Seen before the port write: a text that holds no byte writes nothing, so the card and
    // the pulses keep the byte they had.
    const auto byte = toByte(NumberFromText(text));
    if (!byte) return;
    const unsigned was = seen_;
    seen_ = *byte;
    for (int i = 0; i < kChannels; ++i) {
        const unsigned bit = 1u << i;
        if ((was & bit) == (seen_ & bit)) continue;
        if ((seen_ & bit) == 0)
            cancel(i);
        else if (stored_[i])
            arm(i, *stored_[i]);
    }
}

void Pulses::arm(int index, std::int32_t ms) {
    if (!timers_[index]) return;
    pending_[index] = true;
    timers_[index]->start(ms);
}

void Pulses::cancel(int index) {
    pending_[index] = false;
    if (timers_[index]) timers_[index]->stop();
}

void Pulses::expire(int index) {
    if (!pending_[index]) return;
    cancel(index);
    switchChannel(index, false);
}

void Pulses::switchChannel(int index, bool on) {
    // Through the button where it differs, so the button, its tray mark and every view follow
    // as for a click; a button already in that state with a typed output that disagrees brings
    // the bit in line by the channel's own change.
    const bool bitOn = (bank_.lastByte() & (1u << index)) != 0;
    const bool buttonOn = bank_.chkChannel[index] == 1;
    if (buttonOn != on)
        bank_.chkChannel[index] = on ? 1 : 0;
    else if (bitOn != on)
        bank_.ChannelChanged(index);
}

}  // namespace kw
