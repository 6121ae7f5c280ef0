// The switch the handoff carries across standby, found by a substring search in the argument
// text as the restarted program reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::string_view kStateSwitch = "-state:";

// The text after the first "-state:" up to and including the next blank, or to the end;
// nothing when the switch is absent.
std::optional<std::string> stateSwitchValue(std::string_view arguments);
// A start state beyond 32 bits holds no usable mask: all channels off.
std::int32_t startStateFromNumber(double number);

}  // namespace kw
