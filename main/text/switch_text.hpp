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
};

// The first occurrence of `name` at or after `from`.
std::optional<FoundSwitch> findSwitch(std::string_view arguments, std::string_view name,
                                      std::size_t from = 0);

}  // namespace kw
