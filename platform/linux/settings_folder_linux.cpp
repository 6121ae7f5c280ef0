#include "platform/linux/settings_folder_linux.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/settings_folder.hpp"

namespace kw {

std::string userSettingsFolderLinux() {
    const char* home = std::getenv("HOME");
    std::string fromDatabase;
    if (!home || !*home) {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir)
            fromDatabase = found->pw_dir;
        home = fromDatabase.c_str();
    }
    return xdgSettingsFolder(std::getenv("XDG_CONFIG_HOME"), home);
}

}  // namespace kw
