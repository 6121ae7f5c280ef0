// Where each system keeps a user's own settings and the administrator's preset for new users,
// and how a program knows it is installed, for a program folder without a file of its own.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kw {

// Each system's answers, for the start-up to ask when it chooses the settings file.
struct SystemSettingsFolders {
    bool (*installed)(const std::string& programFolder);
    std::string (*userFolder)();
    std::vector<std::string> (*presets)();
};

// Linux: $XDG_CONFIG_HOME/kanalwerk, else $HOME/.config/kanalwerk. A relative XDG_CONFIG_HOME
// is ignored, as the XDG base directory rules ask. Empty when neither gives a folder.
inline std::string xdgSettingsFolder(const char* xdgConfigHome, const char* home) {
    if (xdgConfigHome && xdgConfigHome[0] == '/') return std::string(xdgConfigHome) + "/kanalwerk";
    if (home && home[0] != '\0') return std::string(home) + "/.config/kanalwerk";
    return {};
}

// Linux: kanalwerk/kanalwerk.dat in each folder of $XDG_CONFIG_DIRS, in its order; /etc/xdg
// when the variable is unset or empty. Relative entries are ignored, as the rules ask.
inline std::vector<std::string> xdgPresetFiles(const char* xdgConfigDirs) {
    std::string_view dirs = xdgConfigDirs && xdgConfigDirs[0] != '\0' ? xdgConfigDirs : "/etc/xdg";
    std::vector<std::string> files;
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        while (dir.size() > 1 && dir.back() == '/')
            dir.pop_back();
        if (!dir.empty() && dir[0] == '/') files.push_back(dir + "/kanalwerk/kanalwerk.dat");
        if (colon == std::string_view::npos) break;
        dirs.remove_prefix(colon + 1);
    }
    return files;
}

// Linux: the folders a package puts programs in. A copy there is installed even without the
// package's mark (make install, a copy by hand as root).
inline bool systemProgramFolder(std::string_view folder) {
    constexpr std::array<std::string_view, 8> kFolders{
        "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin",
        "/bin",     "/sbin",     "/usr/games",     "/usr/local/games"};
    for (std::string_view f : kFolders)
        if (folder == f) return true;
    return false;
}

// Linux: the mark the package leaves, found from the program's folder (<prefix>/bin beside
// <prefix>/share), so that an unpacked package knows itself as well as the installed one.
inline std::string installedMarkLinux(std::string_view programFolder) {
    return std::string(programFolder) + "/../share/kanalwerk/installed";
}

// Windows: %APPDATA%\Kanalwerk, from the variable's value in UTF-8; empty when it is unset.
inline std::string appDataSettingsFolder(const char* appData) {
    if (appData && appData[0] != '\0') return std::string(appData) + "\\Kanalwerk";
    return {};
}

// Windows: %ProgramData%\Kanalwerk\kanalwerk.dat; none when the variable is unset.
inline std::vector<std::string> programDataPresetFiles(const char* programData) {
    if (programData && programData[0] != '\0')
        return {std::string(programData) + "\\Kanalwerk\\kanalwerk.dat"};
    return {};
}

}  // namespace kw
