// What the second start and the running window say to each other over WM_COPYDATA: the kinds
// of message, the results, the secrets. Shared by both sides, and by nothing else.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kw::copydata {

// dwData of each message; the receiver knows no other. Nonce and token are lines of their own.
inline constexpr ULONG_PTR kHello = 0x4B570001;  // sender -> window: the nonce, asks for a token
inline constexpr ULONG_PTR kToken = 0x4B570002;  // window -> sender: nonce, token
inline constexpr ULONG_PTR kCommands =
    0x4B570003;  // sender -> window: nonce, token, query flag, switches
inline constexpr ULONG_PTR kAnswer = 0x4B570004;  // window -> sender: nonce, what one -query prints

inline constexpr LRESULT kTaken = 1;
inline constexpr LRESULT kBadSwitch = 2;
inline constexpr LRESULT kRefused = 3;

inline constexpr DWORD kFindMs = 3000;         // the running one may not have its window yet
inline constexpr UINT kCallTimeoutMs = 30000;  // longer than the pause of -wait
inline constexpr UINT kAnswerNullMs = 5000;    // a window that does not answer at all

inline constexpr std::size_t kSecretLength = 32;  // hex digits of a nonce or a token
// Senders talking at once; a flood of greetings pushes out the oldest, and a real sender sends
// its commands right after its greeting.
inline constexpr std::size_t kPendingMax = 8;

// A nonce or a token: 128 bits from the system's generator; empty when it gives none.
std::string newToken();
bool isSecret(std::string_view text);
// Whether text begins with secret: every byte looked at, so the time taken tells nothing.
bool opensWith(std::string_view text, std::string_view secret);
// WM_COPYDATA of kind and text from the window `from`; false when it did not arrive in time.
bool send(HWND to, HWND from, ULONG_PTR kind, const std::string& text, LRESULT& result);

}  // namespace kw::copydata
