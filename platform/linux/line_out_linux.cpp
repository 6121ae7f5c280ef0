#include "platform/linux/line_out_linux.hpp"

#include <unistd.h>

#include <cerrno>
#include <ostream>

namespace kw {

void writeStandardError(const std::string& lines) {
    const char* at = lines.data();
    std::size_t left = lines.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody reads any more: a report must not stop the program
        at += n;
        left -= static_cast<std::size_t>(n);
    }
}

LineOut streamLines(std::ostream& out) {
    return [&out](const std::string& lines) { out << lines << std::flush; };
}

}  // namespace kw
