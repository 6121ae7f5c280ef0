/*
 * Slider changes set the blink timer's interval, and each tick toggles the member channels.
 */
#include "main/core/blink_groups.hpp"

namespace kw {

BlinkGroup::BlinkGroup(RelayBank& bank, BlinkTimer& timer, const SliderSettings& settings)
    : speed(settings), bank_(bank), timer_(timer) {
    // Both callbacks capture this, so the group must stay at its address.
    timer_.onTick([this] { BlinkTick(); });
    speed.onChange([this] { SpeedChanged(); });
}

void BlinkGroup::BlinkTick() {
    for (int i = 0; i < kChannels; ++i)
        if (member[i] == 1) bank_.ToggleChannel(i);
}

void BlinkGroup::SpeedChanged() {
    timer_.interval = speed.position();
}

}  // namespace kw
