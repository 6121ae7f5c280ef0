// What Kanalwerk says and hears on an MQTT broker: the topics, the commands a set topic may
// carry, the Home Assistant discovery record and the pace of reconnecting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/app/control.hpp"
#include "main/text/shown_text.hpp"
#include "platform/port.hpp"

namespace kw {

// A node name that is safe in a topic and in Home Assistant's ids: letters, digits, '_' and '-'
// stay, everything else (the wildcards '+' and '#', '/', blanks, umlauts) becomes '_'.
// Nothing left gives "kanalwerk".
std::string topicNode(std::string_view wanted);

struct MqttTopics {
    std::string node;       // already a topicNode
    std::string discovery;  // the discovery prefix; empty: no discovery

    std::string base() const { return "kanalwerk/" + node + "/"; }
    std::string availability() const { return base() + "availability"; }
    std::string card() const { return base() + "card"; }
    std::string channelState(int index) const;  // index 0..7, the topic shows 1..8
    std::string channelSet(int index) const;
    // The blink groups the channel is a member of ("1", "2", "1,2"; "0": none), retained.
    std::string channelBlink(int index) const;
    // The client id of the program that last connected under this node, retained: a second one
    // taking the node is heard by the first.
    std::string client() const { return base() + "client"; }
    std::string outputState() const { return base() + "output/state"; }
    std::string outputSet() const { return base() + "output/set"; }
    std::string discoveryConfig(int index) const;
    std::string channelPulse(int index) const;
    std::string pulseButtonConfig(int index) const;
};

// Why a message on a set topic did nothing. One report per kind, so a flood of one mistake
// says it once.
enum class IgnoredSet {
    NoSuchChannel,
    NotASwitchCommand,
    NotAnOutputByte,
    NotAPulseTime,
    Retained,
    kCount
};

struct SetMessage {
    std::optional<ControlCommand> command;
    IgnoredSet ignored = IgnoredSet::NotASwitchCommand;  // when there is no command
};

// For a message on one of the subscribed set topics. A retained message is an old one, not a
// command given now: it never switches a relay.
SetMessage readSetMessage(const MqttTopics& topics, std::string_view topic,
                          std::string_view payload, bool retained);

// A JSON string literal with `text` in it; bytes that are not UTF-8 become U+FFFD.
std::string jsonString(std::string_view text);

// The discovery record of one channel, `name` as the tray shows it.
std::string discoveryRecord(const MqttTopics& topics, int index, std::string_view name);

// Home Assistant's button that pulses channel `index` for `ms`, the stored time of the channel.
std::string pulseButtonRecord(const MqttTopics& topics, int index, std::string_view name,
                              std::int32_t ms);
// The retained record of which way the card is driven, or why not, one JSON object:
// {"way":"hardware","port":"0378","device":"/dev/parport0"},
// {"way":"simulated","why":"asked","port":"0378"},
// {"way":"simulated","why":"no_port","port":"0378","text":"Kein Parallelport an 0378 …"},
// {"way":"none","why":"no_port_address"}. "port" is left out while no port was chosen, "device"
// where the system names none.
std::string cardRecord(const CardWay& way);
// "online" while the relays are driven (the card, or the simulated card on request), else
// "offline": Home Assistant then shows the relays unavailable rather than switched.
std::string availabilityOf(const CardWay& way);

// The wait before the next attempt after `failures` failed ones in a row: 1 s, doubling, at most
// 30 s. A connection counts as standing (and the failures start from none again) only after
// kStandingMs: one the broker ends at once (another client with the same id) is a failure too.
std::int32_t reconnectDelayMs(int failures);
inline constexpr std::int32_t kStandingMs = 60000;

// The broker's client id of this installation: "kanalwerk-<node>-" and eight hex digits of the
// machine's id, the computer's name and the settings file together, so that the same
// kanalwerk.dat copied to a second PC, or a second user's file with the same Node, gets an id
// of its own. The same on every start.
std::string mqttClientId(std::string_view node, std::string_view machineId,
                         std::string_view computerName, std::string_view settingsFile);

// What kanal/K/blink says for the groups a channel is a member of (bit 0: group 1).
std::string blinkGroupsText(unsigned groups);

}  // namespace kw
