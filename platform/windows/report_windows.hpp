// Failures the user should learn of, without a modal box: a line on standard error and for the
// debugger. A message is the bare report: the line puts the program's name in front.
#pragma once

#include <string>
#include <utility>

#include "platform/process.hpp"

namespace kw {

// A line on standard error and for the debugger (OutputDebugStringA).
void sayWindows(const std::string& line);

class ReportWindows : public ReportService {
public:
    explicit ReportWindows(std::string program) : program_(std::move(program)) {}
    // Line breaks inside the message become blanks: one report, one line.
    void report(const std::string& message) override;

private:
    std::string program_;
};

}  // namespace kw
