// A second start that carries control switches: they go to the running program on the session
// bus, in the order given, and -query prints what it answers.
#pragma once

#include <iosfwd>

#include "main/app/control_switches.hpp"

namespace kw {

// The exit code: 0 when every command was taken (and the query answered), 3 when no running
// program of this user answers on this session's bus, 1 when it refused a command. Nothing is
// printed on success but the query's answer; every failure is one line on `err`.
int handOverOnSessionBus(const ControlSwitches& control, std::ostream& out, std::ostream& err);

}  // namespace kw
