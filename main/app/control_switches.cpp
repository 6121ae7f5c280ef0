#include "main/app/control_switches.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "main/app/control_table.hpp"
#include "main/text/ascii.hpp"
#include "main/text/shown_text.hpp"
#include "main/text/switch_text.hpp"
#include "main/text/whole_number.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

// The switch names: the commands of the table, and -query.
struct SwitchName {
    std::string_view text;
    bool takesValue;
    const ControlVerb* verb;  // none for -query
};

std::vector<SwitchName> switchNames() {
    std::vector<SwitchName> names;
    for (const ControlVerb& verb : controlVerbs())
        names.push_back({verb.switchText, verb.value != ControlValue::None, &verb});
    names.push_back({kQuerySwitchText, false, nullptr});
    return names;
}

const std::vector<SwitchName>& kSwitches() {
    static const std::vector<SwitchName> names = switchNames();
    return names;
}

struct Found {
    FoundSwitch at;
    const SwitchName* name;
};

// Every occurrence of every switch, in the order of the text. The names overlap nowhere, so no
// occurrence lies inside another.
std::vector<Found> findAll(std::string_view arguments) {
    std::vector<Found> found;
    for (const SwitchName& name : kSwitches()) {
        for (auto f = findQuotedSwitch(arguments, name.text, name.takesValue); f;
             f = findQuotedSwitch(arguments, name.text, name.takesValue, f->position + 1))
            found.push_back({*f, &name});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.at.position < b.at.position; });
    return found;
}

// A word that would be a switch in exactly its letter case and with "-" ("-ON:4", "/on:4",
// "/Query"): typed for one, it would otherwise end with 0 and switch nothing. Only at the start
// of a word, so that other text (a path, say) stays as free as the switches leave it.
struct Miswritten {
    std::size_t position = std::string_view::npos;
    std::string line;
};

Miswritten firstMiswritten(std::string_view arguments) {
    for (std::size_t p = 0; p < arguments.size(); ++p) {
        if (!startsWord(arguments, p)) continue;
        for (const SwitchName& name : kSwitches()) {
            const std::string_view rest = arguments.substr(p);
            const bool slash = rest.starts_with('/');
            const std::string_view bare = name.text.substr(1);
            const std::string_view typed =
                rest.substr(slash ? 1 : 0, bare.size() + (slash ? 0 : 1));
            const bool sameWord = slash
                                      ? equalsIgnoringCase(typed, bare)
                                      : equalsIgnoringCase(typed, name.text) && typed != name.text;
            if (!sameWord) continue;
            std::size_t end = std::min(arguments.find(' ', p), arguments.size());
            const std::size_t nameEnd = p + name.text.size();  // "/" and "-" are one character
            std::size_t valueEnd = end;
            if (p > 0 && arguments[p - 1] == '"' && valueEnd > nameEnd &&
                arguments[valueEnd - 1] == '"')
                --valueEnd;
            const std::string meant =
                std::string(name.text) + std::string(arguments.substr(nameEnd, valueEnd - nameEnd));
            // Quoted, the line shows the word without its quotes, as the user meant it.
            return {p, "„" + std::string(arguments.substr(p, valueEnd - p)) +
                           "“ ist kein Schalter; gemeint ist wohl „" + meant +
                           "“ (klein geschrieben, mit -); nichts wurde geschaltet"};
        }
    }
    return {};
}

// "3" or "1,3,6": each a channel 1..8; nothing else.
std::optional<std::vector<int>> channelList(std::string_view value) {
    std::vector<int> channels;
    while (true) {
        const std::size_t comma = value.find(',');
        const std::optional<int> index = channelIndexFromText(value.substr(0, comma));
        if (!index) return std::nullopt;
        channels.push_back(*index);
        if (comma == std::string_view::npos) return channels;
        value.remove_prefix(comma + 1);
    }
}

}  // namespace

std::optional<std::uint8_t> outputSwitchByte(std::string_view value) {
    const auto number = readWholeNumber(value, {0, 255, true});
    if (!number) return std::nullopt;
    return static_cast<std::uint8_t>(*number);
}

ControlSwitches controlSwitches(std::string_view arguments) {
    ControlSwitches result;
    const Miswritten miswritten = firstMiswritten(arguments);
    for (const Found& f : findAll(arguments)) {
        if (f.at.position > miswritten.position) break;
        const std::string_view name = f.name->text;
        const std::string_view value =
            arguments.substr(f.at.valueStart, f.at.valueEnd - f.at.valueStart);
        const std::string shown(arguments.substr(f.at.begin, f.at.end - f.at.begin));
        const ControlVerb* verb = f.name->verb;
        if (!verb) {
            result.query = true;
            result.queries.push_back(result.commands.size());
            continue;
        }
        switch (verb->value) {
            case ControlValue::None:
                result.commands.push_back({verb->kind, 0, ""});
                break;
            case ControlValue::Byte:
                // As if typed, but only a byte written out: a typing error switches nothing.
                if (!outputSwitchByte(value)) {
                    result.error = "„" + shown + "“: nach " + std::string(name) +
                                   " gehört eine Zahl von 0 bis 255 (dezimal oder mit &H "
                                   "hexadezimal); nichts wurde geschaltet";
                    break;
                }
                result.commands.push_back({verb->kind, 0, std::string(value)});
                break;
            case ControlValue::Channels: {
                const auto channels = channelList(value);
                if (!channels) {
                    result.error = "„" + shown + "“: nach " + std::string(name) +
                                   " gehören Kanäle von 1 bis 8, mehrere mit Komma (1,3,6); "
                                   "nichts wurde geschaltet";
                    break;
                }
                for (int channel : *channels)
                    result.commands.push_back({verb->kind, channel, ""});
                break;
            }
            case ControlValue::ChannelsAndTime: {
                const std::size_t colon = value.rfind(':');
                const auto channels = colon == std::string_view::npos
                                          ? std::nullopt
                                          : channelList(value.substr(0, colon));
                const auto ms = colon == std::string_view::npos
                                    ? std::nullopt
                                    : pulseTimeOf(value.substr(colon + 1));
                if (!channels || !ms) {
                    result.error = "„" + shown + "“: nach " + std::string(name) +
                                   " gehören Kanäle von 1 bis 8, ein Doppelpunkt und "
                                   "Millisekunden von 1 bis 86400000 (-pulse:3:500); nichts "
                                   "wurde geschaltet";
                    break;
                }
                for (int channel : *channels) {
                    ControlCommand command{verb->kind, channel, ""};
                    command.milliseconds = *ms;
                    result.commands.push_back(std::move(command));
                }
                break;
            }
        }
        if (!result.error.empty()) break;
    }
    if (result.error.empty()) result.error = miswritten.line;
    if (!result.error.empty()) {
        result.commands.clear();
        result.queries.clear();
    }
    return result;
}

bool runInOrder(const ControlSwitches& control,
                const std::function<bool(const ControlCommand&)>& command,
                const std::function<bool()>& query) {
    std::size_t asked = 0;
    for (std::size_t i = 0; i <= control.commands.size(); ++i) {
        for (; asked < control.queries.size() && control.queries[asked] == i; ++asked)
            if (!query()) return false;
        if (i < control.commands.size() && !command(control.commands[i])) return false;
    }
    return true;
}

std::string withoutControlSwitches(std::string_view arguments) {
    std::string rest;
    std::size_t from = 0;
    for (const Found& f : findAll(arguments)) {
        rest += arguments.substr(from, f.at.begin - from);
        from = f.at.end;
        // The blank after it goes too, so that "-on:3 -wait" leaves "-wait".
        if (from < arguments.size() && arguments[from] == ' ') ++from;
    }
    rest += arguments.substr(from);
    return rest;
}

ControlStart controlStart(const ControlSwitches& control, InstanceService& instance) {
    using Step = ControlStart::Step;
    if (!control.error.empty())
        return {Step::End, kControlBadSwitch, "kanalwerk: " + control.error + '\n'};
    if (control.present() && instance.anotherInstanceRuns()) return {Step::HandOver, 0, {}};
    if (control.query)
        return {Step::End, kControlNobodyToAsk,
                "kanalwerk: läuft nicht; -query hat niemanden zu fragen\n"};
    return {};
}

namespace {
constexpr std::size_t kShownNameLength = 200;
}  // namespace

std::string queryText(const RelayState& state) {
    std::string text = std::to_string(state.output) + '\n';
    for (int i = 0; i < kChannels; ++i) {
        text += std::to_string(i + 1) + (state.on[i] ? " on" : " off");
        // A name may come from a file another program wrote: it must not steer the terminal.
        if (!state.names[i].empty()) text += ' ' + shownText(state.names[i], kShownNameLength);
        text += '\n';
    }
    return text;
}

}  // namespace kw
