// Where the Windows program keeps a user's settings, finds the administrator's preset for new
// users, and whether it is an installed copy.
#pragma once

#include <string>
#include <vector>

#include "platform/settings_folder.hpp"

namespace kw {

// %APPDATA%\Kanalwerk; the shell's roaming application data folder when the variable is unset.
std::string userSettingsFolderWindows();

// %ProgramData%\Kanalwerk\kanalwerk.dat (the shell's folder when the variable is unset).
std::vector<std::string> presetFilesWindows();

// An installed copy: beside the uninstaller the installer writes, or inside a Program Files
// folder (a folder put there by hand is the administrator's as well).
bool installedProgramWindows(const std::string& programFolder);

inline constexpr SystemSettingsFolders kSettingsFoldersWindows{
    installedProgramWindows, userSettingsFolderWindows, presetFilesWindows};

}  // namespace kw
