// Window message numbers both programs act on.
#pragma once

#include <cstdint>

namespace kw {

inline constexpr std::uint32_t kWmDestroy = 2;
inline constexpr std::uint32_t kWmPowerBroadcast = 0x218;

// wParam of WM_POWERBROADCAST.
inline constexpr std::uint32_t kPbtApmSuspend = 4;
inline constexpr std::uint32_t kPbtApmStandby = 5;
inline constexpr std::uint32_t kPbtApmResumeCritical = 6;
inline constexpr std::uint32_t kPbtApmResumeSuspend = 7;
inline constexpr std::uint32_t kPbtApmResumeStandby = 8;

// Every way back from a suspend; the main program rules these out before it looks for one.
inline constexpr bool isResume(std::uintptr_t wParam) {
    return wParam == kPbtApmResumeCritical || wParam == kPbtApmResumeSuspend ||
           wParam == kPbtApmResumeStandby;
}

}  // namespace kw
