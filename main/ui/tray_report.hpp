// A failure report as the program's line and as the notification icon's message too: a desktop
// user never sees the line. The icon shows one message at a time, a new one replacing the last,
// and it may not be there yet (the start-up reports before it adds the icon) or not any more
// (the shell went): reports wait then, and go as one message when it can show one.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kw {

class TrayReport : public ReportService {
public:
    // Shows a text as the icon's message; false when it could not be shown.
    using Show = std::function<bool(const std::string& text)>;

    explicit TrayReport(ReportService& line) : line_(line) {}

    // The line at once. The message too when the icon can show it, else it waits; whatever
    // waits goes with it, one report per line of one message, so that none replaces another
    // unseen.
    void report(const std::string& message) override;
    // The icon is added and can show messages through `show`: those waiting go now. If that
    // fails they wait on.
    void iconAdded(Show show);

    const std::vector<std::string>& waiting() const { return waiting_; }

private:
    void showWaiting();

    ReportService& line_;
    Show show_;
    std::vector<std::string> waiting_;
};

}  // namespace kw
