#include "main/mqtt/mqtt_rules.hpp"

#include <algorithm>
#include <cstdio>

#include "main/app/card_notice.hpp"
#include "main/app/control.hpp"
#include "main/text/ascii.hpp"
#include "main/text/utf8.hpp"
#include "main/text/whole_number.hpp"
#include "platform/program_info.hpp"
#include "platform/simulated_card.hpp"

namespace kw {

std::string topicNode(std::string_view wanted) {
    std::string node;
    for (const char c : wanted) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '_' || c == '-';
        node += keep ? c : '_';
    }
    // A name of only replaced characters says nothing; Home Assistant's ids want something.
    if (node.find_first_not_of('_') == std::string::npos) return "kanalwerk";
    if (node.size() > 64) node.resize(64);
    return node;
}

std::string MqttTopics::channelState(int index) const {
    return base() + "kanal/" + std::to_string(index + 1) + "/state";
}

std::string MqttTopics::channelSet(int index) const {
    return base() + "kanal/" + std::to_string(index + 1) + "/set";
}

std::string MqttTopics::discoveryConfig(int index) const {
    return discovery + "/switch/kanalwerk_" + node + "_" + std::to_string(index + 1) + "/config";
}

SetMessage readSetMessage(const MqttTopics& topics, std::string_view topic,
                          std::string_view payload, bool retained) {
    SetMessage out;
    if (retained) {
        out.ignored = IgnoredSet::Retained;
        return out;
    }
    const std::string_view what = trimBlanks(payload);
    if (topic == topics.outputSet()) {
        // Decimal only: what the output field shows for the byte.
        if (const auto byte = readWholeNumber(what, {0, 255}))
            out.command = ControlCommand{ControlCommand::Kind::Output, 0, std::to_string(*byte)};
        else
            out.ignored = IgnoredSet::NotAnOutputByte;
        return out;
    }
    // kanalwerk/<node>/kanal/<K>/set
    const std::string prefix = topics.base() + "kanal/";
    constexpr std::string_view kSet = "/set";
    std::optional<int> index;
    if (topic.starts_with(prefix) && topic.ends_with(kSet) &&
        topic.size() >= prefix.size() + kSet.size())
        index = channelIndexFromText(
            topic.substr(prefix.size(), topic.size() - prefix.size() - kSet.size()));
    if (!index) {
        out.ignored = IgnoredSet::NoSuchChannel;
        return out;
    }
    using Kind = ControlCommand::Kind;
    if (equalsIgnoringCase(what, "ON"))
        out.command = ControlCommand{Kind::On, *index, {}};
    else if (equalsIgnoringCase(what, "OFF"))
        out.command = ControlCommand{Kind::Off, *index, {}};
    else if (equalsIgnoringCase(what, "TOGGLE"))
        out.command = ControlCommand{Kind::Toggle, *index, {}};
    else
        out.ignored = IgnoredSet::NotASwitchCommand;
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t start = i;
        if (!decodeUtf8(text, i)) {
            out += "\\ufffd";
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out + "\"";
}

std::string cardRecord(const CardWay& way) {
    std::string json = "{";
    const auto field = [&json](std::string_view key, std::string_view value) {
        if (json.size() > 1) json += ',';
        json += jsonString(key) + ':' + jsonString(value);
    };
    using Kind = CardWay::Kind;
    switch (way.kind) {
        case Kind::Hardware:
            field("way", "hardware");
            break;
        case Kind::SimulatedAsked:
            field("way", "simulated");
            field("why", "asked");
            break;
        case Kind::SimulatedNoPort:
            field("way", "simulated");
            field("why", "no_port");
            break;
        case Kind::Unchosen:
            field("way", "none");
            field("why", "no_port_address");
            break;
    }
    if (way.kind != Kind::Unchosen && way.port != 0) field("port", portHex(way.port));
    if (way.kind == Kind::Hardware && !way.detail.empty()) field("device", way.detail);
    if (way.kind == Kind::SimulatedNoPort && !way.detail.empty()) field("text", way.detail);
    return json + "}";
}

std::string availabilityOf(const CardWay& way) {
    return relaysDriven(way) ? "online" : "offline";
}

std::string discoveryRecord(const MqttTopics& topics, int index, std::string_view name) {
    const std::string id = "kanalwerk_" + topics.node + "_" + std::to_string(index + 1);
    std::string json = "{";
    const auto field = [&json](std::string_view key, const std::string& value) {
        if (json.size() > 1) json += ',';
        json += jsonString(key) + ':' + value;
    };
    field("name", jsonString(name));
    field("unique_id", jsonString(id));
    field("command_topic", jsonString(topics.channelSet(index)));
    field("state_topic", jsonString(topics.channelState(index)));
    field("availability_topic", jsonString(topics.availability()));
    field("payload_available", jsonString("online"));
    field("payload_not_available", jsonString("offline"));
    field("payload_on", jsonString("ON"));
    field("payload_off", jsonString("OFF"));
    field("state_on", jsonString("ON"));
    field("state_off", jsonString("OFF"));
    std::string device = "{";
    device += jsonString("identifiers") + ":[" + jsonString("kanalwerk_" + topics.node) + "],";
    device += jsonString("name") + ':' + jsonString("Kanalwerk " + topics.node) + ',';
    device += jsonString("model") + ':' + jsonString("Relaiskarte am Parallelport") + ',';
    device += jsonString("sw_version") + ':' + jsonString(kVersion) + '}';
    field("device", device);
    return json + "}";
}

std::int32_t reconnectDelayMs(int failures) {
    constexpr std::int32_t kFirst = 1000;
    constexpr std::int32_t kMost = 30000;
    std::int32_t delay = kFirst;
    for (int i = 1; i < failures && delay < kMost; ++i)
        delay *= 2;
    return std::min(delay, kMost);
}

}  // namespace kw

namespace kw {

std::string shownText(std::string_view text, std::size_t most) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (shown == most) return out + "…";
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t start = i;
        if (!decodeUtf8(text, i) || c < 0x20 || c == 0x7F)
            out += '?';
        else
            out.append(text.substr(start, i - start));
        ++shown;
    }
    return out;
}

}  // namespace kw
