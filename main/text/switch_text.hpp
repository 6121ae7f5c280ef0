// How the programs find their switches in the argument text: by a substring search, in exactly
// the letter case given ("x-on:4" holds "-on:4"); a switch's value runs from after its name to
// the next blank or the end.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace kw {

struct FoundSwitch {
    std::size_t position = 0;    // of the name's first character
    std::size_t valueStart = 0;  // after the name
    std::size_t valueEnd = 0;    // at the next blank, or the end of the text
    // The switch's whole text: with findQuotedSwitch, the quotes taken off its value too.
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The first occurrence of `name` at or after `from`.
std::optional<FoundSwitch> findSwitch(std::string_view arguments, std::string_view name,
                                      std::size_t from = 0);

// The same, for a switch a script's shell may need quoted ("-output:&H0F" in cmd, where & ends
// a command): one pair of quotes around the switch ("-on:1,3") or around its value
// (-on:"1,3") is not part of the value. A switch without a value ends after its name.
std::optional<FoundSwitch> findQuotedSwitch(std::string_view arguments, std::string_view name,
                                            bool takesValue, std::size_t from = 0);

// Whether position starts a word of the argument text: at its start, after a blank or a tab, or
// after the quote that opens it.
bool startsWord(std::string_view arguments, std::size_t position);

}  // namespace kw
