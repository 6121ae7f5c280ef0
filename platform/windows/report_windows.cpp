#include "platform/windows/report_windows.hpp"

#include <windows.h>

#include <cstdio>

namespace kw {

void sayWindows(const std::string& line) {
    const std::string text = line + "\n";
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
    OutputDebugStringA(text.c_str());
}

void ReportWindows::report(const std::string& message) {
    std::string line = program_ + ": " + message;
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    sayWindows(line);
}

}  // namespace kw
