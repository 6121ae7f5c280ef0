#include "main/app/control_table.hpp"

#include <array>

#include "main/app/control_switches.hpp"
#include "main/core/pulses.hpp"
#include "main/text/whole_number.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

// Sized by its rows: a count written beside them would let a row go missing unseen.
constexpr ControlVerb kVerbs[] = {
    {Kind::On, ControlValue::Channels, "-on:", "-on:K", "SetChannel", "ub", "channel on", true,
     "kanal/K/set", "ON", "Kanal K (1 bis 8, mehrere mit Komma: 1,3,6) einschalten"},
    {Kind::Off, ControlValue::Channels, "-off:", "-off:K", "SetChannel", "ub", "channel on", false,
     "kanal/K/set", "OFF", "Kanal K ausschalten"},
    {Kind::Toggle, ControlValue::Channels, "-toggle:", "-toggle:K", "Toggle", "u", "channel",
     std::nullopt, "kanal/K/set", "TOGGLE", "Kanal K umschalten"},
    {Kind::AllOn, ControlValue::None, "-allon", "-allon", "AllOn", "", "", std::nullopt, "", "",
     "alle Kanäle ein, wie \"Alle einschalten\""},
    {Kind::AllOff, ControlValue::None, "-alloff", "-alloff", "AllOff", "", "", std::nullopt, "", "",
     "alle Kanäle aus, wie \"Alle ausschalten\""},
    {Kind::Output, ControlValue::Byte, "-output:", "-output:BYTE", "SetOutput", "y", "output",
     std::nullopt, "output/set", "",
     "wie in \"Ausgabe:\" getippt (0 bis 255, dezimal oder mit &H)"},
    {Kind::Pulse, ControlValue::ChannelsAndTime, "-pulse:", "-pulse:K:MS", "Pulse", "uu",
     "channel milliseconds", std::nullopt, "kanal/K/pulse", "",
     "Kanal K einschalten und nach MS Millisekunden (1 bis 86400000) wieder aus"},
    {Kind::Show, ControlValue::None, "-show", "-show", "Show", "", "", std::nullopt, "", "",
     "das Fenster öffnen, wie \"Öffnen\" im Menü des Symbols"},
};

constexpr ControlBusProperty kProperties[] = {
    {"Output", "y", "the card's byte",
     [](const RelayState& a, const RelayState& b) { return a.output != b.output; }},
    {"Channels", "ab", "the channels 1 to 8 as the card has them",
     [](const RelayState& a, const RelayState& b) { return a.on != b.on; }},
    {"Names", "as", "the names as typed",
     [](const RelayState& a, const RelayState& b) { return a.names != b.names; }},
    {"Card", "s", "which way the card is driven, or why not (JSON)",
     [](const RelayState& a, const RelayState& b) { return !(a.card == b.card); }},
};

constexpr std::string_view kChannelMark = "K";

std::string_view busType(char signature) {
    switch (signature) {
        case 'u':
            return "u";
        case 'b':
            return "b";
        case 'y':
            return "y";
        default:
            return "";
    }
}

// The n-th blank-separated word.
std::string_view word(std::string_view words, std::size_t n) {
    for (;;) {
        const std::size_t blank = words.find(' ');
        if (n == 0) return words.substr(0, blank);
        if (blank == std::string_view::npos) return {};
        words.remove_prefix(blank + 1);
        --n;
    }
}

}  // namespace

std::span<const ControlVerb> controlVerbs() {
    return kVerbs;
}

std::optional<std::uint32_t> pulseTimeOf(std::string_view text) {
    const auto ms = readWholeNumber(text, {kPulseLeastMs, kPulseMostMs});
    if (!ms) return std::nullopt;
    return static_cast<std::uint32_t>(*ms);
}

std::span<const ControlBusProperty> controlBusProperties() {
    return kProperties;
}

const ControlVerb* verbOfSwitch(std::string_view switchText) {
    for (const ControlVerb& verb : kVerbs)
        if (verb.switchText == switchText) return &verb;
    return nullptr;
}

BusDispatch controlBusDispatch(const BusCall& call) {
    bool known = false;
    for (const ControlVerb& verb : kVerbs) {
        if (verb.busMember != call.member) continue;
        known = true;
        if (verb.busSignature != call.signature || call.args.size() != call.signature.size())
            continue;
        ControlCommand command{verb.kind, 0, {}};
        bool flagMatches = true;
        for (std::size_t i = 0; i < call.signature.size(); ++i) {
            const std::uint32_t arg = call.args[i];
            const std::string_view role = word(verb.busArgNames, i);
            if (role == "channel") {
                const auto index = channelIndexFromNumber(arg);
                if (!index) return {std::nullopt, "InvalidArgs", "Kanäle gibt es von 1 bis 8"};
                command.channel = *index;
            } else if (role == "on") {
                flagMatches = verb.busFlag && *verb.busFlag == (arg != 0);
            } else if (role == "output") {
                command.text = std::to_string(arg & 0xFFu);
            } else if (role == "milliseconds") {
                if (!isPulseTime(arg))
                    return {std::nullopt, "InvalidArgs",
                            "Ein Puls dauert 1 bis 86400000 Millisekunden"};
                command.milliseconds = arg;
            }
        }
        if (flagMatches) return {command, {}, {}};
    }
    if (known)
        return {std::nullopt, "InvalidArgs",
                "Falsche Argumente für " + std::string(call.member) + " (" +
                    std::string(call.signature) + ")"};
    return {std::nullopt, "UnknownMethod", "Unbekannte Methode " + std::string(call.member)};
}

std::optional<BusCall> controlBusCall(const ControlCommand& command) {
    for (const ControlVerb& verb : kVerbs) {
        if (verb.kind != command.kind) continue;
        BusCall call{verb.busMember, verb.busSignature, {}};
        for (std::size_t i = 0; i < verb.busSignature.size(); ++i) {
            const std::string_view role = word(verb.busArgNames, i);
            if (role == "channel") {
                if (!isChannelIndex(command.channel)) return std::nullopt;
                call.args.push_back(static_cast<std::uint32_t>(command.channel + 1));
            } else if (role == "on") {
                call.args.push_back(verb.busFlag.value_or(false) ? 1u : 0u);
            } else if (role == "output") {
                const auto byte = outputSwitchByte(command.text);
                if (!byte) return std::nullopt;
                call.args.push_back(*byte);
            } else if (role == "milliseconds") {
                if (!isPulseTime(command.milliseconds)) return std::nullopt;
                call.args.push_back(command.milliseconds);
            } else {
                return std::nullopt;
            }
        }
        return call;
    }
    return std::nullopt;
}

std::string controlBusInterfaceXml(std::string_view interfaceName) {
    std::string xml = "  <interface name=\"" + std::string(interfaceName) + "\">\n";
    std::vector<std::string_view> said;
    for (const ControlVerb& verb : kVerbs) {
        bool before = false;
        for (std::string_view member : said)
            before = before || member == verb.busMember;
        if (before) continue;
        said.push_back(verb.busMember);
        if (verb.busSignature.empty()) {
            xml += "    <method name=\"" + std::string(verb.busMember) + "\"/>\n";
            continue;
        }
        xml += "    <method name=\"" + std::string(verb.busMember) + "\">\n";
        for (std::size_t i = 0; i < verb.busSignature.size(); ++i)
            xml += "      <arg name=\"" + std::string(word(verb.busArgNames, i)) + "\" type=\"" +
                   std::string(busType(verb.busSignature[i])) + "\" direction=\"in\"/>\n";
        xml += "    </method>\n";
    }
    for (const ControlBusProperty& property : kProperties)
        xml += "    <property name=\"" + std::string(property.name) + "\" type=\"" +
               std::string(property.busType) + "\" access=\"read\"/>\n";
    return xml + "  </interface>\n";
}

std::vector<std::string> controlMqttFilters(std::string_view base) {
    std::vector<std::string> filters;
    for (const ControlVerb& verb : kVerbs) {
        if (verb.mqttTopic.empty()) continue;
        const std::string_view pattern = verb.mqttTopic;
        const std::size_t k = pattern.find("/K/");
        std::string topic(base);
        if (k == std::string_view::npos) {
            topic += pattern;
        } else {
            topic += pattern.substr(0, k + 1);
            topic += '+';
            topic += pattern.substr(k + 1 + kChannelMark.size());
        }
        bool before = false;
        for (const std::string& f : filters)
            before = before || f == topic;
        if (!before) filters.push_back(std::move(topic));
    }
    return filters;
}

MqttTopicMatch controlMqttTopic(std::string_view base, std::string_view topic) {
    MqttTopicMatch match;
    if (!topic.starts_with(base)) return match;
    topic.remove_prefix(base.size());
    for (const ControlVerb& verb : kVerbs) {
        if (verb.mqttTopic.empty()) continue;
        const std::string_view pattern = verb.mqttTopic;
        const std::size_t k = pattern.find("/K/");
        if (k == std::string_view::npos) {
            if (topic == pattern) match.verbs.push_back(&verb);
            continue;
        }
        const std::string_view head = pattern.substr(0, k + 1);
        const std::string_view tail = pattern.substr(k + 2);
        if (topic.size() < head.size() + tail.size() || !topic.starts_with(head) ||
            !topic.ends_with(tail))
            continue;
        match.channelTopic = true;
        match.channel = channelIndexFromText(
            topic.substr(head.size(), topic.size() - head.size() - tail.size()));
        match.verbs.push_back(&verb);
    }
    return match;
}

}  // namespace kw
