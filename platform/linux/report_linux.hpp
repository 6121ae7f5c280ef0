// Failures the user should learn of, as one line on standard error.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/linux/line_out_linux.hpp"
#include "platform/process.hpp"

namespace kw {

class ReportLinux : public ReportService {
public:
    // `program` ("Kanalwerk", "Ruhewacht") leads every line: a message is the bare report, the
    // same text a balloon shows under the program's name as its title.
    explicit ReportLinux(std::string program);  // standard error
    ReportLinux(std::string program, std::ostream& out);
    // Line breaks inside the message become blanks: one report, one line, for scripts too.
    void report(const std::string& message) override;

private:
    std::string program_;
    LineOut out_;
};

}  // namespace kw
