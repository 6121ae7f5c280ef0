// The switches that command the relays from a shell: handed to the running program, or acted on
// by this one once its start-up is done. Found like the other switches, by a substring search in
// the argument text, in exactly this letter case; a value runs to the next blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/app/control.hpp"
#include "platform/process.hpp"

namespace kw {

struct ControlSwitches {
    std::vector<ControlCommand> commands;  // in the order they stand in the argument text
    bool query = false;
    // Each -query as the number of commands standing before it: it answers at its place.
    std::vector<std::size_t> queries;
    // One line on the first bad switch (a channel that does not exist, no number, nothing);
    // then there are no commands at all: a script's mistake switches nothing.
    std::string error;
    bool present() const { return query || !commands.empty() || !error.empty(); }
};

ControlSwitches controlSwitches(std::string_view arguments);

// The byte of -output:'s value: 0..255 in decimal, or &H and hexadecimal digits; none for any
// other text.
std::optional<std::uint8_t> outputSwitchByte(std::string_view value);

// The commands and the queries in the order they stand; stops at the first that fails and says
// whether all went through.
bool runInOrder(const ControlSwitches& control,
                const std::function<bool(const ControlCommand&)>& command,
                const std::function<bool()>& query);

// The argument text without them: they act once, and a restart after standby, which carries the
// argument text on, brings back the state the relays had and must not act on them again.
std::string withoutControlSwitches(std::string_view arguments);

// What a start does with its control switches before anything else: a mistake in them switches
// nothing anywhere; with a program running they go to it; a query with none to ask ends the
// start. `instance` is asked only when there are switches and none is bad.
struct ControlStart {
    enum class Step { Start, HandOver, End };
    Step step = Step::Start;
    int exitCode = 0;  // with End
    std::string line;  // with End: for standard error, one line with its line end
};

ControlStart controlStart(const ControlSwitches& control, InstanceService& instance);

// What -query prints: the card's byte, then "K on|off name" for each channel.
std::string queryText(const RelayState& state);

}  // namespace kw
