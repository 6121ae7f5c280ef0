#include "main/standby/switches.hpp"

#include <algorithm>

#include "main/text/number.hpp"
#include "main/text/switch_text.hpp"

namespace kw {

std::optional<std::string> stateSwitchValue(std::string_view arguments) {
    const auto found = findSwitch(arguments, kStateSwitch);
    if (!found) return std::nullopt;
    // The blank after it too: the value is handed on as it stands.
    const std::size_t end = std::min(found->valueEnd + 1, arguments.size());
    return std::string(arguments.substr(found->valueStart, end - found->valueStart));
}

std::int32_t startStateFromNumber(double number) {
    return toInt32(number).value_or(0);
}

}  // namespace kw
