// The switches of the main program's argument text: each is found by a substring search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kw {

inline constexpr std::string_view kWaitSwitch = "-wait";
inline constexpr std::string_view kStateSwitch = "-state:";
inline constexpr std::string_view kNoHideSwitch = "NOHIDE";
inline constexpr int kWaitMs = 10000;

bool hasWaitSwitch(std::string_view arguments);    // exact letter case
bool hasNoHideSwitch(std::string_view arguments);  // any letter case
// The text after the first "-state:" up to and including the next blank, or to the end;
// nothing when the switch is absent.
std::optional<std::string> stateSwitchValue(std::string_view arguments);
// A start state beyond 32 bits holds no usable mask: all channels off.
std::int32_t startStateFromNumber(double number);

}  // namespace kw
