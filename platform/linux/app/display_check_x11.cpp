/*
 * Works out from the environment whether Qt can reach a display. QT_QPA_PLATFORM narrows the
 * choice to X11, Wayland or both; each candidate whose variable is set is then probed, and a
 * failure adds a German message to a list. The list becomes the reported problem when neither
 * probe succeeds; when just one of two fails and no platform was asked for, the working one is
 * named instead. No state is kept between calls.
 */
#include "platform/linux/app/display_check_x11.hpp"

#include <sys/stat.h>

#ifdef KW_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace kw {

namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool socketAt(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Opens it as Qt's xcb plugin will; without the xcb library, a local server's socket (a file or
// Linux's abstract one) stands for it.
bool xDisplayOpens(const std::string& display) {
#ifdef KW_HAVE_XCB
    // xcb_connect reports a failure as an error state on the connection it returns, not as null,
    // so the error check decides, and a failed connection has to be disconnected as well.
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
#else
    const auto colon = display.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return true;  // over the network: Qt will see
    // For ":0.1" the colon is at 0 and the dot at 2, so one character, "0", is taken; without a
    // dot the length runs past the end and substr stops there.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    const std::string path = "/tmp/.X11-unix/X" + number;
    if (socketAt(path)) return true;
    // Abstract names are listed with a leading @. Matching at the end of the line keeps display 1
    // from being found in the entry of display 10.
    std::ifstream unix("/proc/net/unix");
    for (std::string line; std::getline(unix, line);)
        if (line.ends_with(" @" + path)) return true;
    return false;
#endif
}

std::vector<std::string> platformsAsked() {
    std::vector<std::string> names;
    // "wayland;xcb:x;" gives "wayland" and "xcb"; an unset variable gives no names, which
    // checkDisplay takes as no preference.
    std::istringstream list(variable("QT_QPA_PLATFORM"));
    for (std::string entry; std::getline(list, entry, ';');) {
        entry = entry.substr(0, entry.find(':'));  // "xcb:arguments"
        if (!entry.empty()) names.push_back(entry);
    }
    return names;
}

}  // namespace

DisplayCheck checkDisplay() {
    const std::vector<std::string> asked = platformsAsked();
    bool x11 = asked.empty();
    bool wayland = asked.empty();
    for (const std::string& name : asked) {
        if (name == "xcb")
            x11 = true;
        else if (std::string_view(name).starts_with("wayland"))
            wayland = true;
        else
            return {};  // offscreen, vnc, eglfs...: no display of ours to check
    }
    const std::string display = variable("DISPLAY");
    const std::string waylandDisplay = variable("WAYLAND_DISPLAY");
    if (display.empty() && waylandDisplay.empty())
        return {
            "kanalwerk: keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt; "
            "Kanalwerk läuft auf einem Desktop (X11 oder Wayland)",
            {}};
    std::vector<std::string> problems;
    bool x11Works = false;
    bool waylandWorks = false;
    // With no platform asked for, an unset DISPLAY must not count as a problem: an entry in the
    // list would make the end of the function force Wayland.
    if (x11 && !display.empty()) {
        x11Works = xDisplayOpens(display);
        if (!x11Works)
            problems.push_back("die X-Anzeige " + display +
                               " lässt sich nicht öffnen (dort antwortet kein X-Server, oder er "
                               "lässt diesen Benutzer nicht zu: XAUTHORITY)");
    } else if (x11 && !asked.empty()) {
        problems.push_back("DISPLAY ist nicht gesetzt");
    }
    if (wayland && !waylandDisplay.empty()) {
        std::string path = waylandDisplay;
        // A relative name such as "wayland-0" is looked up under XDG_RUNTIME_DIR; an empty path
        // afterwards means that this folder is unknown, which gets its own message.
        if (!path.starts_with('/')) {
            const std::string runtime = variable("XDG_RUNTIME_DIR");
            path = runtime.empty() ? std::string() : runtime + "/" + path;
        }
        waylandWorks = !path.empty() && socketAt(path);
        if (!waylandWorks)
            problems.push_back(path.empty()
                                   ? "WAYLAND_DISPLAY ist gesetzt, XDG_RUNTIME_DIR aber nicht"
                                   : "kein Wayland-Compositor an " + path);
    } else if (wayland && !asked.empty() && !x11) {
        problems.push_back("WAYLAND_DISPLAY ist nicht gesetzt");
    }
    if (!x11Works && !waylandWorks) {
        std::string line = "kanalwerk: keine Anzeige erreichbar: ";
        for (std::size_t i = 0; i < problems.size(); ++i)
            line += (i ? "; " : "") + problems[i];
        return {line, {}};
    }
    // Qt must not pick the one of two that is broken.
    if (asked.empty() && !problems.empty()) return {{}, x11Works ? "xcb" : "wayland"};
    // Also reached when the user's list names both platforms and one of them fails: the list is
    // left as it stands.
    return {};
}

}  // namespace kw
