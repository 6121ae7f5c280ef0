#include "main/ui/tray_report.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/sim_services.hpp"

namespace kw {
namespace {

// One step of a run: a report ("r:text"); the icon added and able to show messages ("up"); its
// shows failing from now on ("down", as when the shell went away) or working again without a
// new add ("back", a balloon refused once); an add while shows still fail ("again").
struct Story {
    const char* what;
    std::vector<std::string> steps;
    std::vector<std::string> shown;    // the icon's messages, in order
    std::vector<std::string> waiting;  // still waiting at the end
};

void PrintTo(const Story& s, std::ostream* os) {
    *os << s.what;
}

class TrayReportRun : public testing::TestWithParam<Story> {};

TEST_P(TrayReportRun, ShowsEachReportOnceAndLosesNone) {
    const Story& story = GetParam();
    sim::SimReport line;
    TrayReport messages(line);
    std::vector<std::string> shown;
    bool up = false;
    const auto show = [&](const std::string& text) {
        if (!up) return false;
        shown.push_back(text);
        return true;
    };
    for (const std::string& step : story.steps) {
        if (step == "up") {
            up = true;
            messages.iconAdded(show);
        } else if (step == "down") {
            up = false;
        } else if (step == "back") {
            up = true;
        } else if (step == "again") {
            messages.iconAdded(show);
        } else {
            messages.report(step.substr(2));
        }
    }
    EXPECT_EQ(shown, story.shown) << story.what;
    std::vector<std::string> reported;
    for (const std::string& step : story.steps)
        if (step.rfind("r:", 0) == 0) reported.push_back(step.substr(2));
    EXPECT_EQ(line.messages, reported) << story.what << ": each report on the line at once";
    EXPECT_EQ(messages.waiting(), story.waiting) << story.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayReportRun,
    testing::Values(
        Story{"nothing reported, nothing shown", {"up"}, {}, {}},
        Story{"before the icon: waits", {"r:Kein Port"}, {}, {"Kein Port"}},
        Story{"the start-up's reports come as one message once the icon is there",
              {"r:Kein logind", "r:Kein Port", "up"},
              {"Kein logind\nKein Port"},
              {}},
        Story{"with the icon there a report is shown at once, each on its own",
              {"up", "r:a", "r:b"},
              {"a", "b"},
              {}},
        Story{"a show that fails keeps the report; the next icon shows it",
              {"up", "down", "r:a", "again", "up"},
              {"a"},
              {}},
        Story{"what waits goes with the next report rather than be replaced by it",
              {"up", "down", "r:a", "back", "r:b"},
              {"a\nb"},
              {}},
        Story{"a new add shows what waits", {"up", "down", "r:a", "up", "r:b"}, {"a", "b"}, {}},
        Story{"while the icon is gone a report waits, however often it is tried",
              {"r:a", "up", "down", "r:b", "again"},
              {"a"},
              {"b"}},
        Story{"several waiting through a failed showing stay in their order",
              {"r:a", "r:b", "again", "r:c", "up"},
              {"a\nb\nc"},
              {}}));

}  // namespace
}  // namespace kw
