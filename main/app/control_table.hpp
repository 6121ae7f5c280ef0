// Every command from outside the window, once: how a switch, the session bus and MQTT say it, and
// what it answers. The switch parser, the bus's interface and dispatch and the MQTT subscriptions
// are made from this table; --help, the man page and README are checked against it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/app/control.hpp"

namespace kw {

// What a command carries besides its kind.
enum class ControlValue {
    None,
    Channels,         // switch: "3" or "1,3,6"; bus and MQTT: one channel 1..8
    Byte,             // switch: 0..255, decimal or &H; bus: y; MQTT: decimal digits
    ChannelsAndTime,  // switch: channels as above, ':' and milliseconds; bus: u u; MQTT: the
                      // milliseconds in decimal digits on the channel's topic
};

struct ControlVerb {
    ControlCommand::Kind kind;
    ControlValue value;
    std::string_view switchText;   // "-on:"; a value follows it up to the next blank
    std::string_view switchShown;  // as --help shows it: "-on:K"
    // The bus method and its arguments; a method may serve two kinds, told apart by a flag
    // argument (SetChannel's "on").
    std::string_view busMember;
    std::string_view busSignature;
    // Blank-separated, one per signature character; the name says what the value is: channel,
    // on, output or milliseconds.
    std::string_view busArgNames;
    std::optional<bool> busFlag;  // the value of the method's b argument that means this kind
    // The MQTT topic under kanalwerk/<Node>/ ("K" stands for the channel number) and the payload
    // that means this kind; an empty payload: the value itself.
    std::string_view mqttTopic;
    std::string_view mqttPayload;
    std::string_view help;  // one line of what it does
};

std::span<const ControlVerb> controlVerbs();

// -query is a switch too, but asks rather than commands: on the bus it reads the properties.
inline constexpr std::string_view kQuerySwitchText = "-query";

// Exit codes of a start that hands its switches over (or acts on them itself).
enum ControlExit : int {
    kControlDone = 0,
    kControlRefused = 1,     // the running program did not take a command
    kControlBadSwitch = 2,   // nothing was switched anywhere
    kControlNobodyToAsk = 3  // -query with no program running, or none reachable
};

// The milliseconds of a pulse as a switch's or a payload's text: 1 to 86 400 000, digits only.
std::optional<std::uint32_t> pulseTimeOf(std::string_view text);

// The verb a switch text names, exactly as it stands in the table.
const ControlVerb* verbOfSwitch(std::string_view switchText);

// The session bus. Arguments as whole numbers: b as 0 or 1, y as the byte, u as it is.
struct BusCall {
    std::string_view member;
    std::string_view signature;
    std::vector<std::uint32_t> args;
};

struct BusDispatch {
    std::optional<ControlCommand> command;
    std::string error;  // the D-Bus error's last name part (InvalidArgs, UnknownMethod)
    std::string text;   // its message
};

// The command a method call of the interface asks for, or why there is none.
BusDispatch controlBusDispatch(const BusCall& call);
// The call that says `command`; none for one the bus cannot say (an -output: that is no byte).
std::optional<BusCall> controlBusCall(const ControlCommand& command);
// The read-only properties of the bus object, in the order GetAll gives them.
struct ControlBusProperty {
    std::string_view name;
    std::string_view busType;
    std::string_view help;
    bool (*differs)(const RelayState& before, const RelayState& now);
};
std::span<const ControlBusProperty> controlBusProperties();

// The interface's methods and properties in the introspection format, one <interface> element.
std::string controlBusInterfaceXml(std::string_view interfaceName);

// MQTT: the subscriptions under `base` ("kanalwerk/<Node>/"), one per topic, "+" for K.
std::vector<std::string> controlMqttFilters(std::string_view base);
// The verbs that listen on a topic under the base, with the channel index it names (or none
// for a channel topic that names no channel 1..8); empty when it is no command topic.
struct MqttTopicMatch {
    std::vector<const ControlVerb*> verbs;
    bool channelTopic = false;
    std::optional<int> channel;
};
MqttTopicMatch controlMqttTopic(std::string_view base, std::string_view topic);

}  // namespace kw
