// Where each system keeps a user's own settings, for a program folder that cannot take the file.
#pragma once

#include <string>

namespace kw {

// Linux: $XDG_CONFIG_HOME/kanalwerk, else $HOME/.config/kanalwerk. A relative XDG_CONFIG_HOME
// is ignored, as the XDG base directory rules ask. Empty when neither gives a folder.
inline std::string xdgSettingsFolder(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/kanalwerk";
    if (home && home[0] != '\0') return std::string(home) + "/.config/kanalwerk";
    return {};
}

// Windows: %APPDATA%\Kanalwerk, from the variable's value in UTF-8; empty when it is unset.
inline std::string appDataSettingsFolder(const char* appData) {
    if (appData && appData[0] != '\0') return std::string(appData) + "\\Kanalwerk";
    return {};
}

}  // namespace kw
