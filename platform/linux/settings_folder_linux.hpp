// Where the Linux program keeps a user's settings, finds the administrator's preset for new
// users, and whether it is an installed copy.
#pragma once

#include <string>
#include <vector>

#include "platform/settings_folder.hpp"

namespace kw {

// $XDG_CONFIG_HOME/kanalwerk, else ~/.config/kanalwerk, of the account the program runs as. A
// folder named by the environment counts only when it is that account's own (a root shell from
// plain su keeps the user's HOME and XDG_CONFIG_HOME: root's file must not land there); else
// the home of the account database. Empty when neither knows one.
std::string userSettingsFolderLinux();

// kanalwerk/kanalwerk.dat in each folder of $XDG_CONFIG_DIRS, else
// /etc/xdg/kanalwerk/kanalwerk.dat.
std::vector<std::string> presetFilesLinux();

// An installed copy: in one of the system's program folders, or beside the package's mark.
bool installedProgramLinux(const std::string& programFolder);

inline constexpr SystemSettingsFolders kSettingsFoldersLinux{
    installedProgramLinux, userSettingsFolderLinux, presetFilesLinux};

}  // namespace kw
