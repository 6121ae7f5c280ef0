/*
 * Chooses the settings folder by checking who owns the folders that HOME and XDG_CONFIG_HOME name,
 * then leaves the joining of paths to the shared xdg functions. Ownership is measured against the
 * effective user, the same id that looks up the account database.
 */
#include "platform/linux/settings_folder_linux.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/settings_folder.hpp"

namespace kw {
namespace {

bool ownFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// A folder that may not exist yet belongs to the account when its nearest existing ancestor
// does: the first write makes the rest.
bool ownOrMadeByOwn(std::string path) {
    // With "/home/a/.config/x" missing, "/home/a/.config" is tried next, and so on up. The root
    // itself is not tested: reaching it gives false.
    while (true) {
        struct stat st {};
        if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && st.st_uid == geteuid();
        const auto slash = path.rfind('/');
        if (slash == std::string::npos || slash == 0) return false;
        path.erase(slash);
    }
}

std::string databaseHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The entry's strings live in buffer, so the folder is returned as a copy.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

}  // namespace

std::string userSettingsFolderLinux() {
    const char* envHome = std::getenv("HOME");
    std::string home = envHome && envHome[0] == '/' && ownFolder(envHome) ? envHome : "";
    if (home.empty()) home = databaseHome();
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A null makes xdgSettingsFolder fall back to home. A relative value may stay, as that
    // function ignores it.
    if (xdg && xdg[0] == '/' && !ownOrMadeByOwn(xdg)) xdg = nullptr;
    return xdgSettingsFolder(xdg, home.c_str());
}

std::vector<std::string> presetFilesLinux() {
    return xdgPresetFiles(std::getenv("XDG_CONFIG_DIRS"));
}

bool installedProgramLinux(const std::string& programFolder) {
    if (systemProgramFolder(programFolder)) return true;
    struct stat st {};
    return stat(installedMarkLinux(programFolder).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace kw
