#include "main/standby/switches.hpp"

#include "main/text/number.hpp"

namespace kw {

std::optional<std::string> stateSwitchValue(std::string_view arguments) {
    const auto p = arguments.find(kStateSwitch);
    if (p == std::string_view::npos) return std::nullopt;
    const auto s = p + kStateSwitch.size();
    const auto blank = arguments.find(' ', s);
    const auto end = blank == std::string_view::npos ? arguments.size() : blank + 1;
    return std::string(arguments.substr(s, end - s));
}

std::int32_t startStateFromNumber(double number) {
    return toInt32(number).value_or(0);
}

}  // namespace kw
