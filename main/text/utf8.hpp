// Where UTF-8 text may be cut: after a whole character, never inside one.
#pragma once

#include <cstddef>
#include <string_view>

namespace kw {

struct Utf8Cut {
    std::size_t bytes = 0;       // of the characters kept
    std::size_t characters = 0;  // kept: the count asked for, or all the text has
};

// The first `characters` characters of `utf8`. A character is a byte and the continuation
// bytes after it, so that a text that is not well-formed is still cut in bounded steps.
Utf8Cut utf8Cut(std::string_view utf8, std::size_t characters);

}  // namespace kw
