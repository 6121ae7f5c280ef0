// Where the Linux services write their lines: standard error by write(2), whole lines, without
// the C++ streams. The companion needs nothing of iostreams but this, and their start-up
// (locales, eight stream objects) would be the biggest part of its memory while it waits.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace kw {

// Receives one or more whole lines, each ending in '\n'.
using LineOut = std::function<void(const std::string& lines)>;

// One write(2) to descriptor 2 as far as the kernel takes it at once, the rest after it: a
// line from one writer is not split by another's.
void writeStandardError(const std::string& lines);

// Into a stream, flushed after each call.
LineOut streamLines(std::ostream& out);

}  // namespace kw
