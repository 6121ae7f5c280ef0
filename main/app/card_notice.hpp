// Whether the relays are switched at all and whether a standby brings them back, and how the
// icon, its tip and the window's title say it for as long as it lasts.
#pragma once

#include <array>
#include <string>

#include "main/core/relay_bank.hpp"
#include "platform/port.hpp"

namespace kw {

// The card itself, or the simulated card the user asked for. The simulated card taken for want
// of a port, or no write that reached a port, switches nothing the user expects to be switched.
bool relaysDriven(const CardWay& way);

// Empty while the relays are driven; else what the user is to read beside the program's name.
std::string cardNotice(const CardWay& way);

// What lasts until it ends, not for the ten seconds of a report: the card's way, and whether
// the program hears of a standby (no system bus, no logind: nothing brings the relays back).
struct LastingState {
    CardWay card;
    bool standbyHandled = true;
};

// Whether the icon carries its mark.
bool lastingNotice(const LastingState& state);

// The icon's record's tip: the program's name, and the first notice while it lasts. Short
// enough for the 63 characters of the record.
std::string captionWithNotice(const LastingState& state);
// The window's title: each notice in a word, since the fixed window's title bar cuts a longer
// one to "Kanalwerk... allelport)"; the tip has the reasons.
std::string titleWithNotice(const LastingState& state);
// The tip where there is room for it: the record's tip, a second notice on a line of its own,
// and the channels that are on by their names in the tray menu (none: all are off). A name is
// shown as outside text, and cut.
std::string trayTip(const LastingState& state,
                    const std::array<std::string, kChannels>& namesOfChannelsOn);

}  // namespace kw
