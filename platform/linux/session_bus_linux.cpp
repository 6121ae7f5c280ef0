#include "platform/linux/session_bus_linux.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace kw {

bool keepSessionBusFromLaunching() {
    const char* address = std::getenv(kSessionBusVariable);
    if (address && *address) return false;
    // The user's bus of systemd's session is what the library would take first: the desktop's
    // notification area may be on it.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string bus = std::string(runtime) + "/bus";
        struct stat st {};
        if (stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return false;
    }
    // A transport the library does not know: the connection fails at once, nothing is launched.
    return setenv(kSessionBusVariable, kNoSessionBus, 1) == 0;
}

}  // namespace kw
