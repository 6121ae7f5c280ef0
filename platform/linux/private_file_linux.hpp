// A secret from a file (the broker's password), read only when the file is the user's own and
// nobody else may read or change it.
#pragma once

#include <string>

#include "platform/mqtt.hpp"

namespace kw {

PrivateFile readPrivateFileLinux(const std::string& path);

}  // namespace kw
