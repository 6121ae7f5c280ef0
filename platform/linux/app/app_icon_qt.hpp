// The program's icon, for the window and the notification area alike.
#pragma once

#include <QIcon>

namespace kw {

// The two pictures of the project's icon, 32 and 16 pixels.
QIcon kanalwerkIcon();

}  // namespace kw
