// The user's own settings folder on Linux, for a program folder that cannot take the file.
#pragma once

#include <string>

namespace kw {

// $XDG_CONFIG_HOME/kanalwerk, else ~/.config/kanalwerk; the home folder from $HOME, else from
// the password database (a session without HOME still has one). Empty when neither knows it.
std::string userSettingsFolderLinux();

}  // namespace kw
