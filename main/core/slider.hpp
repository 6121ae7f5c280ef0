// A horizontal speed slider: its settings as data for both front ends, and a position that
// stays inside the range whatever is assigned, as a real slider does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "main/core/blink_timer.hpp"
#include "main/core/value.hpp"
#include "main/text/number.hpp"

namespace kw {

struct SliderSettings {
    std::int32_t lowest;
    std::int32_t highest;
    std::int32_t smallStep;  // arrow keys
    std::int32_t largeStep;  // page keys, a click beside the thumb
    std::int32_t tickEvery;
    std::int32_t initial;
};

// Each starts where its timer starts.
inline constexpr SliderSettings kSpeedSlider{10,  20000, 100,
                                             500, 5000,  BlinkTimer::kInitialInterval};
inline constexpr SliderSettings kSpeedSlider1{10,   60000, 500,
                                              2000, 5000,  BlinkTimer::kInitialInterval};

class Slider {
public:
    explicit Slider(const SliderSettings& settings)
        : settings_(settings), position_(settings.initial) {}

    const SliderSettings& settings() const { return settings_; }
    std::int32_t position() const { return position_; }
    // Takes any real number, infinities included, rounded as the number reader's 32-bit
    // conversion rounds (half to even) and held inside the range, as a real slider holds it.
    void setPosition(double position) {
        const double held =
            std::clamp(position, double(settings_.lowest), double(settings_.highest));
        position_ = toInt32(held).value_or(settings_.initial);
    }
    // A stored position. One the slider cannot take (outside the range once rounded, beyond 32
    // bits, no number at all) leaves the slider where it stands, at its initial position during
    // the start-up: the nearest edge would turn a typo into a 10 ms blink that wears out relays.
    void restorePosition(double stored) {
        const std::optional<std::int32_t> position = toInt32(stored);
        if (position && *position >= settings_.lowest && *position <= settings_.highest)
            position_ = *position;
    }
    void onChange(Value<std::int32_t>::Handler h) { position_.onChange(std::move(h)); }
    void observe(Value<std::int32_t>::Observer o) { position_.observe(std::move(o)); }

private:
    SliderSettings settings_;
    Value<std::int32_t> position_;
};

}  // namespace kw
