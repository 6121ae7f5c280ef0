// Commands from outside the window (a second start, the session bus, a broker) and what they may
// read back. A command goes through the same events as a click where the button and the card
// agree, so one command is one port write and the check marks, names and blink timers follow as
// for a click.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/core/relay_bank.hpp"
#include "platform/port.hpp"

namespace kw {

class MainForm;

// A channel as users count it, 1 to 8, and the form's index of it, 0 to 7. From text: one digit
// and nothing else, no sign, blank or leading zero.
std::optional<int> channelIndexFromNumber(std::uint32_t number);
std::optional<int> channelIndexFromText(std::string_view text);
bool isChannelIndex(int index);

struct ControlCommand {
    // Show switches nothing: it opens the window, as "Öffnen" does.
    enum class Kind { On, Off, Toggle, AllOn, AllOff, Output, Pulse, Show };
    Kind kind = Kind::Toggle;
    int channel = 0;                 // 0..7, for On, Off, Toggle and Pulse
    std::string text;                // for Output: as if typed into the output field
    std::uint32_t milliseconds = 0;  // for Pulse: on for this long, 1 to 86 400 000
};

// False when the command could not act: the program is ending, the channel does not exist or a
// pulse's time is out of range.
// On, Off and Toggle act on the card's bit of the channel, which a typed byte may have set apart
// from its button: afterwards bit and button are as asked (Toggle: the bit's opposite), with at
// most one write, and none when the card already has it. All on and all off are the buttons',
// and then the card gets 255 or 0 where a typed byte kept a bit apart.
bool applyControl(MainForm& form, const ControlCommand& command);

// What is told outside: the card's byte and its bits, not the buttons, which a typed byte leaves
// as they were.
struct RelayState {
    std::uint8_t output = 0;                   // the byte the card last got
    std::array<bool, kChannels> on{};          // bit K of output
    std::array<std::string, kChannels> names;  // as typed; empty for an empty name
    // Each channel as its tray item names it, without what the item does ("an/aus").
    std::array<std::string, kChannels> trayNames;
    CardWay card;  // which way the card is driven, or why not
};

RelayState relayState(const MainForm& form);

// Runs after every change of a channel, the output, a name or the card's way, whatever caused it (a
// click, a blink tick, a command). It runs inside the change, possibly several times for one
// command: a watcher that publishes should gather them and read relayState() once the change is
// over. It must not change the form from inside.
void watchRelayState(MainForm& form, const std::function<void()>& changed);

}  // namespace kw
