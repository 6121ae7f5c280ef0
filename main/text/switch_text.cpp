#include "main/text/switch_text.hpp"

#include <algorithm>

namespace kw {

std::optional<FoundSwitch> findSwitch(std::string_view arguments, std::string_view name,
                                      std::size_t from) {
    const std::size_t position = arguments.find(name, from);
    if (position == std::string_view::npos) return std::nullopt;
    const std::size_t valueStart = position + name.size();
    const std::size_t valueEnd = std::min(arguments.find(' ', valueStart), arguments.size());
    return FoundSwitch{position, valueStart, valueEnd, position, valueEnd};
}

std::optional<FoundSwitch> findQuotedSwitch(std::string_view arguments, std::string_view name,
                                            bool takesValue, std::size_t from) {
    auto found = findSwitch(arguments, name, from);
    if (!found) return found;
    FoundSwitch& f = *found;
    const auto quoteAt = [&](std::size_t i) { return i < arguments.size() && arguments[i] == '"'; };
    const bool openedBefore = f.position > 0 && quoteAt(f.position - 1);
    if (!takesValue) {
        f.valueEnd = f.end = f.valueStart;
        if (openedBefore && quoteAt(f.valueStart)) {
            f.begin = f.position - 1;
            f.end = f.valueStart + 1;
        }
        return found;
    }
    if (openedBefore && f.valueEnd > f.valueStart && quoteAt(f.valueEnd - 1)) {
        f.begin = f.position - 1;
        --f.valueEnd;
    } else if (f.valueEnd - f.valueStart >= 2 && quoteAt(f.valueStart) && quoteAt(f.valueEnd - 1)) {
        ++f.valueStart;
        --f.valueEnd;
    }
    return found;
}

bool startsWord(std::string_view arguments, std::size_t position) {
    if (position == 0) return true;
    const char before = arguments[position - 1];
    if (before == ' ' || before == '\t') return true;
    return before == '"' && startsWord(arguments, position - 1);
}

}  // namespace kw
