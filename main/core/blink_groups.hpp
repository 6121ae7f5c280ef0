// The two blink groups: per channel a membership box for each group, a speed slider per group,
// and the tick that toggles the members of a group.
#pragma once

#include <array>

#include "main/core/relay_bank.hpp"
#include "main/core/slider.hpp"
#include "main/core/value.hpp"

namespace kw {

struct BlinkGroup {
    BlinkGroup(RelayBank& bank, BlinkTimer& timer, const SliderSettings& settings);
    BlinkGroup(const BlinkGroup&) = delete;
    BlinkGroup& operator=(const BlinkGroup&) = delete;

    std::array<Value<int>, kChannels> member;  // only 1 makes a member
    Slider speed;

    void BlinkTick();
    void SpeedChanged();

private:
    RelayBank& bank_;
    BlinkTimer& timer_;
};

struct BlinkGroups {
    explicit BlinkGroups(RelayBank& bank)
        : group1(bank, bank.timBlink, kSpeedSlider), group2(bank, bank.timBlink1, kSpeedSlider1) {}

    BlinkGroup group1;  // chkBlink, sldSpeed, timBlink
    BlinkGroup group2;  // chkBlink1, sldSpeed1, timBlink1
};

}  // namespace kw
