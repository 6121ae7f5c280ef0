/*
 * Checks that a report comes out as the program's name, a colon, and the message on a single line,
 * written to the stream given.
 */
#include "platform/linux/report_linux.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace kw {
namespace {

TEST(ReportLinux, EveryReportIsExactlyOneLineUnderTheProgramsName) {
    struct Case {
        std::string message;
        std::string expected;
    };
    // Each \r and each \n becomes one blank, so "\r\n" leaves two and a final "\n" leaves one
    // before the real line end.
    const Case cases[] = {
        {"Ruhewacht konnte nicht gestartet werden",
         "Kanalwerk: Ruhewacht konnte nicht gestartet werden\n"},
        {"", "Kanalwerk: \n"},
        {"two\nlines", "Kanalwerk: two lines\n"},
        {"crlf\r\nend\n", "Kanalwerk: crlf  end \n"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        ReportLinux("Kanalwerk", out).report(c.message);
        EXPECT_EQ(out.str(), c.expected);
    }
    std::ostringstream out;
    ReportLinux("Ruhewacht", out).report("Keine Befehlszeile zum Neustart von Kanalwerk erhalten.");
    EXPECT_EQ(out.str(), "Ruhewacht: Keine Befehlszeile zum Neustart von Kanalwerk erhalten.\n");
}

}  // namespace
}  // namespace kw
