#include "main/text/switch_text.hpp"

#include <algorithm>

namespace kw {

std::optional<FoundSwitch> findSwitch(std::string_view arguments, std::string_view name,
                                      std::size_t from) {
    const std::size_t position = arguments.find(name, from);
    if (position == std::string_view::npos) return std::nullopt;
    const std::size_t valueStart = position + name.size();
    return FoundSwitch{position, valueStart,
                       std::min(arguments.find(' ', valueStart), arguments.size())};
}

}  // namespace kw
