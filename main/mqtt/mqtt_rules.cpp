#include "main/mqtt/mqtt_rules.hpp"

#include <algorithm>
#include <cstdio>

#include "main/app/card_notice.hpp"
#include "main/app/control.hpp"
#include "main/app/control_table.hpp"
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

std::string MqttTopics::channelPulse(int index) const {
    return base() + "kanal/" + std::to_string(index + 1) + "/pulse";
}

std::string MqttTopics::pulseButtonConfig(int index) const {
    return discovery + "/button/kanalwerk_" + node + "_" + std::to_string(index + 1) +
           "_puls/config";
}

std::string MqttTopics::channelBlink(int index) const {
    return base() + "kanal/" + std::to_string(index + 1) + "/blink";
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
    const MqttTopicMatch match = controlMqttTopic(topics.base(), topic);
    if (match.verbs.empty() || (match.channelTopic && !match.channel)) {
        out.ignored = IgnoredSet::NoSuchChannel;
        return out;
    }
    for (const ControlVerb* verb : match.verbs) {
        if (!verb->mqttPayload.empty()) {
            if (equalsIgnoringCase(what, verb->mqttPayload))
                out.command = ControlCommand{verb->kind, match.channel.value_or(0), {}};
        } else if (verb->value == ControlValue::ChannelsAndTime) {
            if (const auto ms = pulseTimeOf(what)) {
                out.command = ControlCommand{verb->kind, match.channel.value_or(0), {}};
                out.command->milliseconds = *ms;
            } else {
                out.ignored = IgnoredSet::NotAPulseTime;
            }
        } else if (verb->value == ControlValue::Byte) {
            // Decimal only: what the output field shows for the byte.
            if (const auto byte = readWholeNumber(what, {0, 255}))
                out.command = ControlCommand{verb->kind, 0, std::to_string(*byte)};
            else
                out.ignored = IgnoredSet::NotAnOutputByte;
        }
        if (out.command) return out;
    }
    if (out.ignored != IgnoredSet::NotAnOutputByte && out.ignored != IgnoredSet::NotAPulseTime)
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

namespace {

// The device both kinds of record belong to, so Home Assistant shows them together.
std::string deviceJson(const MqttTopics& topics) {
    std::string device = "{";
    device += jsonString("identifiers") + ":[" + jsonString("kanalwerk_" + topics.node) + "],";
    device += jsonString("name") + ':' + jsonString("Kanalwerk " + topics.node) + ',';
    device += jsonString("model") + ':' + jsonString("Relaiskarte am Parallelport") + ',';
    device += jsonString("sw_version") + ':' + jsonString(kVersion) + '}';
    return device;
}

}  // namespace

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
    field("device", deviceJson(topics));
    return json + "}";
}

std::string pulseButtonRecord(const MqttTopics& topics, int index, std::string_view name,
                              std::int32_t ms) {
    const std::string id = "kanalwerk_" + topics.node + "_" + std::to_string(index + 1) + "_puls";
    std::string json = "{";
    const auto field = [&json](std::string_view key, const std::string& value) {
        if (json.size() > 1) json += ',';
        json += jsonString(key) + ':' + value;
    };
    field("name", jsonString(std::string(name) + " Puls"));
    field("unique_id", jsonString(id));
    field("command_topic", jsonString(topics.channelPulse(index)));
    field("payload_press", jsonString(std::to_string(ms)));
    field("availability_topic", jsonString(topics.availability()));
    field("payload_available", jsonString("online"));
    field("payload_not_available", jsonString("offline"));
    field("device", deviceJson(topics));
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

std::string mqttClientId(std::string_view node, std::string_view machineId,
                         std::string_view computerName, std::string_view settingsFile) {
    // FNV-1a: stable on every system and build, which std::hash is not.
    std::uint64_t hash = 14695981039346656037ull;
    const auto mix = [&hash](std::string_view part) {
        for (const char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ull;
        }
        hash ^= 0xFF;  // between the parts, so "ab"+"c" is not "a"+"bc"
        hash *= 1099511628211ull;
    };
    mix(machineId);
    mix(computerName);
    mix(settingsFile);
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08x", static_cast<unsigned>((hash >> 32) ^ hash));
    return "kanalwerk-" + std::string(node) + "-" + tail;
}

std::string blinkGroupsText(unsigned groups) {
    switch (groups & 3u) {
        case 1:
            return "1";
        case 2:
            return "2";
        case 3:
            return "1,2";
        default:
            return "0";
    }
}

}  // namespace kw
