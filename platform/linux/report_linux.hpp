// Failures the user should learn of, as one line on standard error.
#pragma once

#include <iosfwd>
#include <string>

#include "platform/process.hpp"

namespace kw {

class ReportLinux : public ReportService {
public:
    explicit ReportLinux(std::ostream& out);
    ReportLinux();  // standard error
    // Line breaks inside the message become blanks: one report, one line, for scripts too.
    void report(const std::string& message) override;

private:
    std::ostream& out_;
};

}  // namespace kw
