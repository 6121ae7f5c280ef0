#include "platform/linux/report_linux.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kw {
namespace {

TEST(ReportLinux, EveryReportIsExactlyOneLine) {
    struct Case {
        std::string message;
        std::string expected;
    };
    const Case cases[] = {
        {"Ruhewacht konnte nicht gestartet werden", "Ruhewacht konnte nicht gestartet werden\n"},
        {"", "\n"},
        {"two\nlines", "two lines\n"},
        {"crlf\r\nend\n", "crlf  end \n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ReportLinux(out).report(c.message);
        EXPECT_EQ(out.str(), c.expected);
    }
}

}  // namespace
}  // namespace kw
