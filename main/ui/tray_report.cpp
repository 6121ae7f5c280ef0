#include "main/ui/tray_report.hpp"

#include <utility>

namespace kw {

void TrayReport::report(const std::string& message) {
    line_.report(message);
    waiting_.push_back(message);
    showWaiting();
}

void TrayReport::iconAdded(Show show) {
    show_ = std::move(show);
    showWaiting();
}

void TrayReport::showWaiting() {
    if (waiting_.empty() || !show_) return;
    std::string all;
    for (const std::string& m : waiting_)
        all += (all.empty() ? "" : "\n") + m;
    if (show_(all)) waiting_.clear();
}

}  // namespace kw
