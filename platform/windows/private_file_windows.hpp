// A secret from a file (the broker's password), read only when the file is the user's own and
// no other account may read or change it, as its security descriptor says.
#pragma once

#include <windows.h>

#include <string>

#include "platform/mqtt.hpp"

namespace kw {

// The owner must be the user; besides the user only SYSTEM and the Administrators may hold
// rights to the content (they can read any file anyway). A file system without rights (FAT), a
// file open to everyone (no DACL) or another account's file counts as open to others.
PrivateFile readPrivateFileWindows(const std::string& path);

// The judgement of that rule on a file's descriptor (owner and DACL), for the user `user`.
bool privateToTheUser(PSECURITY_DESCRIPTOR descriptor, PSID user);

}  // namespace kw
