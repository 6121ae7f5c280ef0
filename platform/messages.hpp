// Window message numbers both programs act on.
#pragma once

#include <cstdint>

namespace kw {

inline constexpr std::uint32_t kWmDestroy = 2;
inline constexpr std::uint32_t kWmPowerBroadcast = 0x218;

}  // namespace kw
