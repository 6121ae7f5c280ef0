#include "platform/linux/report_linux.hpp"

#include <iostream>

namespace kw {

ReportLinux::ReportLinux(std::string program, std::ostream& out)
    : program_(std::move(program)), out_(out) {}

ReportLinux::ReportLinux(std::string program) : ReportLinux(std::move(program), std::cerr) {}

void ReportLinux::report(const std::string& message) {
    std::string line = program_ + ": " + message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    line += '\n';
    // One insertion, so that the line is not interleaved with other writers.
    out_ << line << std::flush;
}

}  // namespace kw
