// Failures the user should learn of, without a modal box: a line on standard error and for the
// debugger at once, and a balloon on the program's tray icon as soon as there is one. A message
// is the bare report: the line puts the program's name in front, the balloon has it as title.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kw {

// A line on standard error and for the debugger (OutputDebugStringA).
void sayWindows(const std::string& line);

class ReportWindows : public ReportService {
public:
    using Balloon = std::function<bool(const std::string&)>;

    explicit ReportWindows(std::string program) : program_(std::move(program)) {}
    void report(const std::string& message) override;
    // The tray calls this once its icon exists (again); reports made before then, or while no
    // balloon could be shown, come now.
    void balloonsAvailable(Balloon balloon);

private:
    std::string program_;
    Balloon balloon_;
    std::vector<std::string> pending_;
};

}  // namespace kw
