// No session bus started for the program: without an address, and without the user's bus in
// XDG_RUNTIME_DIR, the D-Bus library launches one of its own on the X display (dbus-x11's
// autolaunch), and that bus stays after the program has ended.
#pragma once

namespace kw {

inline constexpr const char* kSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";
// The address set where there is no bus: a transport the library does not know.
inline constexpr const char* kNoSessionBus = "disabled:";

// Sets an address that reaches no bus when there is none to reach; call it before anything may
// ask for the session bus. True when it set it (the programs started later should not inherit
// it).
bool keepSessionBusFromLaunching();

}  // namespace kw
