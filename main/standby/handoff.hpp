// The main program's side of the suspend handoff: what a power notification asks for, and the
// command line that carries the output text to the companion and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kw {

enum class PowerAction { Nothing, Handoff };

// wParam of a WM_POWERBROADCAST (the caller has tested the message number), compared as a whole
// value: suspend (4) and standby (5) hand off; the resume values and everything else leave the
// program running as it is.
PowerAction powerBranch(std::uint32_t wParam);

// How long the main program waits for the companion it started to listen. A resume within that
// time would reach nobody if the main program had gone; the system gives about two seconds after
// the suspend notice.
inline constexpr std::int32_t kCompanionListenMs = 2000;

// The companion's quoted path, the main program's quoted path, "-state:" with the output text
// and a blank, then the own argument text. Nothing in it is checked or converted; only where
// file names can hold '"' (Linux) the paths are quoted by the Windows rules.
std::string HandoffCommandLine(const ProgramIdentity& program, const std::string& outputText,
                               const PlatformNaming& naming);

// The platform's limit on a command line, its terminating null included, as CreateProcess counts
// it. A line to start therefore holds at most kCommandLineLimit - 1 characters.
inline constexpr std::size_t kCommandLineLimit = 32767;

// The line the handoff starts. Every handoff puts "-state:<output> " in front of the argument
// text, so after many suspends it holds a run of such tokens, newest first, before the first
// start's own arguments. While the line would reach the limit, the oldest token of that run is
// dropped; the new "-state:" stays first and the first start's own arguments stay whole. A token
// is "-state:" at the front of what is left, up to and including the next blank (or to the end).
// No line when even without any old token it would not fit (a huge output text or huge first-start
// arguments): cutting into those would start the program with something the user never gave it,
// so the caller treats this as a handoff that could not start.
std::optional<std::string> handoffToStart(const ProgramIdentity& program,
                                          const std::string& outputText,
                                          const PlatformNaming& naming,
                                          std::size_t limit = kCommandLineLimit);

}  // namespace kw
