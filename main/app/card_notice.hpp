// Whether the relays are switched at all, and how the icon, its tip and the window's title say
// it for as long as they are not.
#pragma once

#include <string>

#include "platform/port.hpp"

namespace kw {

// The card itself, or the simulated card the user asked for. The simulated card taken for want
// of a port, or no write that reached a port, switches nothing the user expects to be switched.
bool relaysDriven(const CardWay& way);

// Empty while the relays are driven; else what the user is to read beside the program's name.
std::string cardNotice(const CardWay& way);

// The icon's tip and the window's title: the program's name, and the notice while it lasts.
std::string captionWithNotice(const CardWay& way);
// The window's title: the notice in a word, since the fixed window's title bar cuts a longer one
// to "Kanalwerk... allelport)"; the tip has the reason.
std::string titleWithNotice(const CardWay& way);

}  // namespace kw
