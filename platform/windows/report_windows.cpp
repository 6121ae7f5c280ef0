/*
 * Prints a report as one line, then tries to show it as a balloon and queues it while that fails.
 * Handing over a balloon function drains the queue into one joined message.
 */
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
    // A message of several lines must stay one line on standard error.
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    sayWindows(line);
    if (!balloon_ || !balloon_(message)) pending_.push_back(message);
}

void ReportWindows::balloonsAvailable(Balloon balloon) {
    balloon_ = std::move(balloon);
    std::vector<std::string> waiting;
    waiting.swap(pending_);
    // A balloon replaces the one before it: several waiting reports go into one.
    std::string all;
    for (const auto& m : waiting)
        all += (all.empty() ? "" : "\n") + m;
    // If the joined balloon fails, the reports go back separately for the next call.
    if (!all.empty() && balloon_ && !balloon_(all)) pending_ = std::move(waiting);
}

}  // namespace kw
