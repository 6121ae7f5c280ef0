#include "platform/linux/report_linux.hpp"

#include <utility>

namespace kw {

ReportLinux::ReportLinux(std::string program, std::ostream& out)
    : program_(std::move(program)), out_(streamLines(out)) {}

ReportLinux::ReportLinux(std::string program)
    : program_(std::move(program)), out_(writeStandardError) {}

void ReportLinux::report(const std::string& message) {
    std::string line = program_ + ": " + message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // One write, so that the line is not interleaved with other writers.
    out_(line);
}

}  // namespace kw
