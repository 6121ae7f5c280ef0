// The program's icon, for the window and the notification area alike.
#pragma once

#include <QIcon>
#include <cstdint>

namespace kw {

// The handles the form's record carries for the two icons of the notification area.
inline constexpr std::uintptr_t kIconHandle = 3;
inline constexpr std::uintptr_t kMarkedIconHandle = 4;

// The two pictures of the project's icon, 32 and 16 pixels.
QIcon kanalwerkIcon();
// The same with a mark in the lower right corner, for as long as the relays are not switched.
QIcon kanalwerkIconMarked();

}  // namespace kw
