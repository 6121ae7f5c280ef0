// Pulses: a channel that the program switches off again a set time after it came on, so that a
// caller that dies (a script, a home-automation server) cannot leave the relay on. They follow
// the card's byte, so a channel's bit that comes on by any way (a click, a blink tick, a typed
// output) starts its stored time, and one that goes off ends what was pending.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "main/core/relay_bank.hpp"
#include "platform/timer.hpp"

namespace kw {

inline constexpr std::int32_t kPulseLeastMs = 1;
inline constexpr std::int32_t kPulseMostMs = 86'400'000;  // one day

bool isPulseTime(std::int64_t ms);

class Pulses {
public:
    Pulses(RelayBank& bank, TimerService& timers);
    Pulses(const Pulses&) = delete;
    Pulses& operator=(const Pulses&) = delete;

    // The time after which every switch-on of the channel ends; none: it stays on.
    void setStored(int index, std::optional<std::int32_t> ms);
    std::optional<std::int32_t> stored(int index) const { return stored_[index]; }

    // Switches the channel on (one write, none when its bit is on already) and off again `ms`
    // from now; a pulse that was pending starts again. False for a time out of range.
    bool pulse(int index, std::int32_t ms);
    bool pending(int index) const { return pending_[index]; }
    // The bits of the channels whose pulse is pending: what is on only for a while.
    std::uint8_t pendingBits() const;
    // Ends every pending pulse now, one write per channel, as its time would have.
    void endAll();

private:
    void outputChanged(const std::string& text);
    void arm(int index, std::int32_t ms);
    void cancel(int index);
    void expire(int index);
    void switchChannel(int index, bool on);

    RelayBank& bank_;
    std::array<std::unique_ptr<PeriodicTimer>, kChannels> timers_;
    std::array<std::optional<std::int32_t>, kChannels> stored_{};
    std::array<bool, kChannels> pending_{};
    std::uint8_t seen_ = 0;  // the card's byte as the last change of the output left it
};

}  // namespace kw
