// The switches that shape how this start runs: the pause at log-in and the window kept open.
// Each is found by a substring search in the argument text.
#pragma once

#include <string_view>

namespace kw {

inline constexpr std::string_view kWaitSwitch = "-wait";
inline constexpr std::string_view kNoHideSwitch = "NOHIDE";
inline constexpr int kWaitMs = 10000;

bool hasWaitSwitch(std::string_view arguments);    // exact letter case
bool hasNoHideSwitch(std::string_view arguments);  // any letter case

}  // namespace kw
