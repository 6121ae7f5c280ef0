// Outside text (a topic, a payload, a name another program set) as a line of a report or of an
// answer on the terminal shows it: nothing in it can steer the terminal or the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kw {

// At most `most` characters; control characters (C0, DEL and C1, where the escape sequences
// live) and bytes that are not UTF-8 as '?', "…" where it was cut.
std::string shownText(std::string_view text, std::size_t most);

}  // namespace kw
