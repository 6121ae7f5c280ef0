#include "main/mqtt/mqtt_rules.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/program_info.hpp"

namespace kw {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

bool sameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// 0..255 in decimal digits and nothing else: what the output field would show for the byte.
std::optional<int> outputByte(std::string_view text) {
    if (text.empty() || text.size() > 3) return std::nullopt;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > 255) return std::nullopt;
    return value;
}

// The length of the UTF-8 sequence at s[i], 0 when it is none (overlong, surrogate, cut off).
std::size_t utf8Length(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = b(i);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07u;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0u) != 0x80u) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3Fu);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return n;
}

}  // namespace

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
    const std::string_view what = trimmed(payload);
    if (topic == topics.outputSet()) {
        if (const auto byte = outputByte(what))
            out.command = RemoteCommand{RemoteCommand::Kind::Output, 0, std::to_string(*byte)};
        else
            out.ignored = IgnoredSet::NotAnOutputByte;
        return out;
    }
    // kanalwerk/<node>/kanal/<K>/set: K exactly one of 1..8, no sign, no leading zero.
    const std::string prefix = topics.base() + "kanal/";
    int index = -1;
    if (topic.size() == prefix.size() + 5 && topic.substr(0, prefix.size()) == prefix &&
        topic.substr(prefix.size() + 1) == "/set") {
        const char k = topic[prefix.size()];
        if (k >= '1' && k <= '8') index = k - '1';
    }
    if (index < 0) {
        out.ignored = IgnoredSet::NoSuchChannel;
        return out;
    }
    using Kind = RemoteCommand::Kind;
    if (sameLetters(what, "ON"))
        out.command = RemoteCommand{Kind::On, index, {}};
    else if (sameLetters(what, "OFF"))
        out.command = RemoteCommand{Kind::Off, index, {}};
    else if (sameLetters(what, "TOGGLE"))
        out.command = RemoteCommand{Kind::Toggle, index, {}};
    else
        out.ignored = IgnoredSet::NotASwitchCommand;
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = utf8Length(text, i);
        if (n == 0) {
            out += "\\ufffd";
            ++i;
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
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out + "\"";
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
        const std::size_t n = utf8Length(text, i);
        const auto c = static_cast<unsigned char>(text[i]);
        if (n == 0 || c < 0x20 || c == 0x7F)
            out += '?';
        else
            out.append(text.substr(i, n));
        i += n == 0 ? 1 : n;
        ++shown;
    }
    return out;
}

}  // namespace kw
