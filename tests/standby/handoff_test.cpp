/*
 * Checks the command line that is passed on at suspend: companion path, main program path, the new
 * state, then the program's own arguments. The first tests cover its text and its quoting, the
 * next one which power events cause a handoff. The rest cover the length limit, where old states
 * are given up so that the line still fits. Because a restarted program receives the tail of the
 * line as its arguments, states pile up from cycle to cycle, and the last test plays that through.
 */
#include "main/standby/handoff.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.hpp"

namespace kw {
namespace {

TEST(HandoffCommandLine, JoinsBothQuotedPathsTheStateAndTheOwnArguments) {
    struct Case {
        const char* what;
        ProgramIdentity program;
        std::string outputText;
        // A reference, so each case points at the shared naming constant and does not copy it.
        const PlatformNaming& naming;
        std::string expected;
    };
    // The blank behind the state is written even when no arguments follow, so a line can end in
    // one. On the next cycle it comes back as part of the arguments: "-state:37 " behind a new 5
    // gives "-state:5 -state:37 ". The output text is not parsed, so blanks, quotes and empty text
    // pass through unchanged.
    const Case cases[] = {
        {"the Windows example, final blank included",
         {"D:\\Steuerung", "Kanalwerk", ""},
         "37",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:37 )"},
        {"NOHIDE travels behind the state",
         {"D:\\Steuerung", "Kanalwerk", "NOHIDE"},
         "37",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:37 NOHIDE)"},
        {"-wait and NOHIDE travel unchanged",
         {"D:\\Steuerung", "Kanalwerk", "-wait  NOHIDE"},
         "0",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:0 -wait  NOHIDE)"},
        {"Linux naming",
         {"/opt/kanalwerk", "kanalwerk", ""},
         "255",
         kLinuxNaming,
         R"("/opt/kanalwerk/ruhewacht" "/opt/kanalwerk/kanalwerk" -state:255 )"},
        {"a folder with blanks stays inside the quotes",
         {"C:\\Program Files\\Relais Karte", "Kanalwerk", ""},
         "5",
         kWindowsNaming,
         R"("C:\Program Files\Relais Karte\Ruhewacht.exe" "C:\Program Files\Relais Karte\Kanalwerk.exe" -state:5 )"},
        {"another executable name, the companion's name stays",
         {"D:\\Steuerung", "Relais2", ""},
         "37",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Relais2.exe" -state:37 )"},
        {"second cycle: the new state in front of the old",
         {"D:\\Steuerung", "Kanalwerk", "-state:37 "},
         "5",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:5 -state:37 )"},
        {"an edited output text with a blank is taken as it is",
         {"D:\\Steuerung", "Kanalwerk", ""},
         "3 7",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:3 7 )"},
        {"an edited output text that is no byte is taken as it is",
         {"D:\\Steuerung", "Kanalwerk", ""},
         "&HFF\"x",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state:&HFF"x )"},
        {"an empty output text",
         {"D:\\Steuerung", "Kanalwerk", "NOHIDE"},
         "",
         kWindowsNaming,
         R"("D:\Steuerung\Ruhewacht.exe" "D:\Steuerung\Kanalwerk.exe" -state: NOHIDE)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(HandoffCommandLine(c.program, c.outputText, c.naming), c.expected);
    }
}

// A Linux folder may hold a double quote (and a backslash before one), which a Windows name
// cannot. The line must split back, by the Windows rules the companion and the process start
// use, into the two paths and the arguments as they were.
TEST(HandoffCommandLine, LinuxPathsSplitBackWhateverTheFolderHolds) {
    struct Case {
        const char* folder;
        const char* expected;  // the line's two paths; empty: only the round trip is checked
    };
    // A backslash is doubled only where a double quote follows it. In the third folder the single
    // backslash becomes two and the quote gets one of its own, three in front of the quote in all,
    // while the one in "back\slash" stays single.
    const Case cases[] = {
        {"/opt/kanalwerk", R"("/opt/kanalwerk/ruhewacht" "/opt/kanalwerk/kanalwerk")"},
        {"/home/me/Relais \"neu\"",
         R"("/home/me/Relais \"neu\"/ruhewacht" "/home/me/Relais \"neu\"/kanalwerk")"},
        {"/opt/a\\\"b", R"("/opt/a\\\"b/ruhewacht" "/opt/a\\\"b/kanalwerk")"},
        {"/opt/\"", ""},
        {"/opt/\"\"", ""},
        {"/opt/back\\slash", R"("/opt/back\slash/ruhewacht" "/opt/back\slash/kanalwerk")"},
        {"/opt/two\\\\\"", ""},
        {"/opt/tab\tand blank", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = c.folder;
        // The arguments already hold an older state, so the split must also keep the order of new
        // state, old state and switch.
        const ProgramIdentity program{folder, "kanalwerk", "-state:9 NOHIDE"};
        const std::string line = HandoffCommandLine(program, "5", kLinuxNaming);
        // Looks at the first character, so an empty string skips the exact comparison.
        if (*c.expected) {
            EXPECT_EQ(line, std::string(c.expected) + " -state:5 -state:9 NOHIDE");
        }
        // Exactly five parts must come out. A quote, blank or tab in the folder that ended an
        // argument early would give more.
        EXPECT_EQ(splitWindowsCommandLine(line),
                  (std::vector<std::string>{folder + "/ruhewacht", folder + "/kanalwerk",
                                            "-state:5", "-state:9", "NOHIDE"}));
        // The companion runs the tail as it stands; the restart gets the state in front.
        const ProgramAndArguments companion = splitProgramFromArguments(line);
        EXPECT_EQ(companion.program, folder + "/ruhewacht");
        // The same split is applied twice: the first takes off the companion, the second the main
        // program, and what is left is what the restarted program gets.
        const ProgramAndArguments restart = splitProgramFromArguments(companion.argumentText);
        EXPECT_EQ(restart.program, folder + "/kanalwerk");
        EXPECT_EQ(restart.argumentText, "-state:5 -state:9 NOHIDE");
    }
}

TEST(PowerBranch, HandsOffOnlyAtSuspendAndStandby) {
    struct Case {
        std::uint32_t wParam;
        PowerAction expected;
    };
    // Only 4 and 5 lead to a handoff. 0x104 ends in the byte 4 and 0x10005 in the 16-bit word 5,
    // so a comparison of a shortened value would fail here.
    const Case cases[] = {
        {6, PowerAction::Nothing},  // the three resume values
        {7, PowerAction::Nothing},       {8, PowerAction::Nothing},
        {4, PowerAction::Handoff},  // suspend
        {5, PowerAction::Handoff},  // standby
        {0, PowerAction::Nothing},  // query suspend
        {1, PowerAction::Nothing},       {2, PowerAction::Nothing},
        {3, PowerAction::Nothing},       {9, PowerAction::Nothing},
        {10, PowerAction::Nothing},  // power status change
        {11, PowerAction::Nothing},      {12, PowerAction::Nothing},
        {13, PowerAction::Nothing},      {14, PowerAction::Nothing},
        {15, PowerAction::Nothing},      {16, PowerAction::Nothing},
        {17, PowerAction::Nothing},      {18, PowerAction::Nothing},  // automatic resume
        {19, PowerAction::Nothing},      {20, PowerAction::Nothing},
        {0x104, PowerAction::Nothing},  // the whole value counts, not its low byte
        {0x10005, PowerAction::Nothing}, {0xFFFFFFFF, PowerAction::Nothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        EXPECT_EQ(PowerBranch(c.wParam), c.expected);
    }
}

// A short identity so that small limits can be written out; its line without arguments:
const ProgramIdentity kShort{"C:", "K", ""};
// Holds state 5 and the blank behind it, so the calls that are compared with it must pass "5" as
// output text. It is 39 characters long.
const std::string kShortHead = R"("C:\Ruhewacht.exe" "C:\K.exe" -state:5 )";

// New states are put in front, so the oldest is the last one in the leading run of states, and
// dropping starts there. Whatever follows that run belongs to the first start and is kept whole,
// or there is no line at all.
TEST(HandoffToStart, DropsTheOldestStatesFirstAndKeepsTheFirstStartWhole) {
    constexpr std::size_t kRoom = 1;  // the terminating null the platform counts
    struct Case {
        const char* what;
        std::string arguments;
        std::size_t limit;
        std::optional<std::string> expected;  // the arguments behind kShortHead; none: no line
    };
    const std::string three = "-state:37 -state:12 NOHIDE";
    // The three parts are 10, 10 and 6 characters long, 26 in all, which makes a line of 65 with
    // the head. A limit of 66 keeps everything. At 65 there is no place for the null, so
    // "-state:12 " goes and 55 remain. A limit of 55 costs "-state:37 " as well, and at 45 even
    // the 45 characters with NOHIDE alone are too many, so there is no line.
    const Case cases[] = {
        {"no arguments, ample room", "", kCommandLineLimit, ""},
        {"everything fits", three, kCommandLineLimit, three},
        {"fits with the last character free", three, kShortHead.size() + three.size() + kRoom,
         three},
        {"one character short: the oldest state goes", three, kShortHead.size() + three.size(),
         "-state:37 NOHIDE"},
        {"room for one old state", three, kShortHead.size() + 16 + kRoom, "-state:37 NOHIDE"},
        {"room for the first start only", three, kShortHead.size() + 15 + kRoom, "NOHIDE"},
        {"room for the first start exactly", three, kShortHead.size() + 6 + kRoom, "NOHIDE"},
        {"the first start does not fit: no line", three, kShortHead.size() + 5 + kRoom,
         std::nullopt},
        {"only old states, all dropped", "-state:37 -state:12 ", kShortHead.size() + kRoom, ""},
        {"only old states, the newest kept", "-state:37 -state:12 ", kShortHead.size() + 10 + kRoom,
         "-state:37 "},
        {"an old state without its final blank", "-state:37", kShortHead.size() + kRoom, ""},
        {"an old state without its final blank, kept", "-state:37 -state:12",
         kShortHead.size() + 10 + kRoom, "-state:37 "},
        {"an empty old state is a state too", "-state: -state:9 -wait",
         kShortHead.size() + 14 + kRoom, "-state: -wait"},
        {"a state typed behind the first switch belongs to the first start", "NOHIDE -state:4 ",
         kShortHead.size() + 15 + kRoom, std::nullopt},
        {"a leading blank ends the run of old states", " -state:4 NOHIDE",
         kShortHead.size() + 15 + kRoom, std::nullopt},
        {"an old state with a blank in it: its tail counts as first start",
         "-state:3 7 -state:1 NOHIDE", kShortHead.size() + 17 + kRoom, "7 -state:1 NOHIDE"},
        {"the line alone reaches the limit", "", kShortHead.size(), std::nullopt},
        {"a limit of nothing", "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy per case, since kShort is shared and constant.
        ProgramIdentity program = kShort;
        program.argumentText = c.arguments;
        const std::optional<std::string> line =
            HandoffToStart(program, "5", kWindowsNaming, c.limit);
        if (!c.expected) {
            EXPECT_EQ(line, std::nullopt);
            // Without an expected text there is nothing to compare, and reading the empty optional
            // below would be undefined.
            continue;
        }
        EXPECT_EQ(line, kShortHead + *c.expected);
        // A failed EXPECT does not end the test, so the line is checked before its size is read.
        if (line) {
            // Strictly less, because the limit includes the terminating null.
            EXPECT_LT(line->size(), c.limit);
        }
    }
}

TEST(HandoffToStart, GivesNoLineWhenTheUnchangeableTextAloneIsTooLong) {
    struct Case {
        const char* what;
        std::string outputText;
        std::string arguments;
    };
    // In each case one text that may not be shortened is at least as long as the limit by itself,
    // so dropping every old state would not help.
    const Case cases[] = {
        {"a huge edited output text", std::string(kCommandLineLimit, '1'), ""},
        {"huge first-start arguments", "5", "NOHIDE " + std::string(kCommandLineLimit, 'x')},
        {"huge first-start arguments behind old states", "5",
         "-state:1 -state:2 NOHIDE " + std::string(kCommandLineLimit, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramIdentity program{"D:\\Steuerung", "Kanalwerk", c.arguments};
        // No limit is passed here, so the function's default applies.
        EXPECT_EQ(HandoffToStart(program, c.outputText, kWindowsNaming), std::nullopt);
    }
}

// Suspend after suspend without a fresh start: the restarted program's arguments are the tail of
// the previous line. The line stays under the platform's limit, the newest state leads and the
// first start's switches stay at the end.
TEST(HandoffToStart, StaysBoundedOverManySuspends) {
    const std::string firstStart = "NOHIDE -wait";
    ProgramIdentity program{"C:\\Program Files\\Relais", "Kanalwerk", firstStart};
    // Includes the closing quote and the blank, so the text behind a match starts right at the
    // newest state. The companion's path has another file name and cannot match.
    const std::string exePath = R"("C:\Program Files\Relais\Kanalwerk.exe" )";
    bool dropped = false;
    // Each cycle adds at least 9 characters ("-state:0 "), so 6000 cycles would bring 54000 if
    // nothing were dropped.
    for (int cycle = 0; cycle < 6000; ++cycle) {
        const std::string output = std::to_string(cycle % 256);
        const std::optional<std::string> line = HandoffToStart(program, output, kWindowsNaming);
        // These checks stop the test at the first bad cycle, since the lines after them use the
        // result and the next cycle builds on it.
        ASSERT_TRUE(line) << "cycle " << cycle;
        ASSERT_LT(line->size(), kCommandLineLimit) << "cycle " << cycle;
        const std::size_t tail = line->find(exePath);
        ASSERT_NE(tail, std::string::npos) << "cycle " << cycle;
        const std::string arguments = line->substr(tail + exePath.size());
        // The blank at the end matters: without it "-state:3" would also accept "-state:37".
        ASSERT_TRUE(arguments.starts_with("-state:" + output + " ")) << "cycle " << cycle;
        ASSERT_TRUE(arguments.ends_with(firstStart)) << "cycle " << cycle;
        // A new state in front makes the arguments longer, so if they did not grow, at least one
        // old state was dropped.
        if (arguments.size() <= program.argumentText.size()) dropped = true;
        // Plays the restart: this line's tail becomes the next cycle's arguments.
        program.argumentText = arguments;
    }
    EXPECT_TRUE(dropped);  // the loop really reached the limit
}

}  // namespace
}  // namespace kw
