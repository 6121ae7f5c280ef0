#include "main/app/control_switches.hpp"

#include <algorithm>
#include <array>
#include <optional>

namespace kw {
namespace {

using Kind = RemoteCommand::Kind;

struct SwitchName {
    std::string_view text;
    bool takesValue;
};

constexpr std::array<SwitchName, 7> kSwitches{{{kOnSwitch, true},
                                               {kOffSwitch, true},
                                               {kToggleSwitch, true},
                                               {kAllOnSwitch, false},
                                               {kAllOffSwitch, false},
                                               {kOutputSwitch, true},
                                               {kQuerySwitch, false}}};

struct Found {
    std::size_t position;  // of the switch's first character
    std::size_t end;       // after its value
    const SwitchName* name;
};

// Every occurrence of every switch, in the order of the text. The names overlap nowhere, so no
// occurrence lies inside another.
std::vector<Found> findAll(std::string_view arguments) {
    std::vector<Found> found;
    for (const SwitchName& name : kSwitches) {
        for (std::size_t p = arguments.find(name.text); p != std::string_view::npos;
             p = arguments.find(name.text, p + 1)) {
            std::size_t end = p + name.text.size();
            if (name.takesValue) end = std::min(arguments.find(' ', end), arguments.size());
            found.push_back({p, end, &name});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.position < b.position; });
    return found;
}

// "3" or "1,3,6": each a channel number 1..8 of one digit; nothing else.
std::optional<std::vector<int>> channelList(std::string_view value) {
    std::vector<int> channels;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::string_view item = value.substr(0, comma);
        if (item.size() != 1 || item[0] < '1' || item[0] > '8') return std::nullopt;
        channels.push_back(item[0] - '1');
        if (comma == std::string_view::npos) return channels;
        value.remove_prefix(comma + 1);
    }
}

bool isDigit(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// A byte written out: 0..255 in decimal digits, or &H and up to two hexadecimal digits.
bool isByteText(std::string_view value) {
    int base = 10;
    if (value.size() > 2 && value[0] == '&' && (value[1] == 'H' || value[1] == 'h')) {
        base = 16;
        value.remove_prefix(2);
    }
    if (value.empty() || value.size() > 3) return false;
    int number = 0;
    for (char c : value) {
        if (!isDigit(c, base)) return false;
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        number = number * base + digit;
    }
    return number <= 255;
}

}  // namespace

ControlSwitches controlSwitches(std::string_view arguments) {
    ControlSwitches result;
    for (const Found& f : findAll(arguments)) {
        const std::string_view name = f.name->text;
        const std::size_t valueStart = f.position + name.size();
        const std::string_view value = arguments.substr(valueStart, f.end - valueStart);
        const std::string shown(arguments.substr(f.position, f.end - f.position));
        if (name == kQuerySwitch) {
            result.query = true;
        } else if (name == kAllOnSwitch) {
            result.commands.push_back({Kind::AllOn, 0, ""});
        } else if (name == kAllOffSwitch) {
            result.commands.push_back({Kind::AllOff, 0, ""});
        } else if (name == kOutputSwitch) {
            if (!isByteText(value)) {
                result.error = "„" + shown +
                               "“: nach -output: gehört eine Zahl von 0 bis 255 (dezimal oder "
                               "mit &H hexadezimal); nichts wurde geschaltet";
                break;
            }
            result.commands.push_back({Kind::Output, 0, std::string(value)});
        } else {
            const auto channels = channelList(value);
            if (!channels) {
                result.error = "„" + shown + "“: nach " + std::string(name) +
                               " gehören Kanäle von 1 bis 8, mehrere mit Komma (1,3,6); nichts "
                               "wurde geschaltet";
                break;
            }
            const Kind kind = name == kOnSwitch    ? Kind::On
                              : name == kOffSwitch ? Kind::Off
                                                   : Kind::Toggle;
            for (int channel : *channels)
                result.commands.push_back({kind, channel, ""});
        }
    }
    if (!result.error.empty()) result.commands.clear();
    return result;
}

std::string withoutControlSwitches(std::string_view arguments) {
    std::string rest;
    std::size_t from = 0;
    for (const Found& f : findAll(arguments)) {
        rest += arguments.substr(from, f.position - from);
        from = f.end;
        // The blank after it goes too, so that "-on:3 -wait" leaves "-wait".
        if (from < arguments.size() && arguments[from] == ' ') ++from;
    }
    rest += arguments.substr(from);
    return rest;
}

std::string queryText(const RelayState& state) {
    std::string text = std::to_string(state.output) + '\n';
    for (int i = 0; i < kChannels; ++i) {
        text += std::to_string(i + 1) + (state.on[i] ? " on" : " off");
        if (!state.names[i].empty()) text += ' ' + state.names[i];
        text += '\n';
    }
    return text;
}

}  // namespace kw
