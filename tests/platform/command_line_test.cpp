#include "platform/command_line.hpp"

#include <gtest/gtest.h>

#include <random>

namespace kw {
namespace {

using Args = std::vector<std::string>;

TEST(WindowsCommandLine, SplitsByTheRuntimeRules) {
    struct Case {
        std::string line;
        Args expected;
    };
    const Case cases[] = {
        {"a b c", {"a", "b", "c"}},
        {" \t a\t\tb  \t", {"a", "b"}},
        {"", {}},
        {" \t ", {}},
        {R"("a b" c)", {"a b", "c"}},
        {"\"tab\there\"", {"tab\there"}},
        {R"(a"b c"d)", {"ab cd"}},
        {R"("unterminated group)", {"unterminated group"}},
        // Backslashes are literal unless a quote follows them.
        {R"(C:\dir\file \\server\share)", {R"(C:\dir\file)", R"(\\server\share)"}},
        {R"(trailing\ \)", {R"(trailing\)", R"(\)"}},
        // 2n backslashes before a quote: n of them, and the quote groups.
        {R"(a\\"b c")", {R"(a\b c)"}},
        {R"(a\\\\"b c")", {R"(a\\b c)"}},
        {R"("dir\\" next)", {R"(dir\)", "next"}},
        // 2n+1 backslashes before a quote: n of them and a literal quote.
        {R"(a\"b)", {R"(a"b)"}},
        {R"(a\\\"b)", {R"(a\"b)"}},
        {R"("say \"hi\" now")", {R"(say "hi" now)"}},
        // Empty arguments.
        {R"("")", {""}},
        {R"(a "" b)", {"a", "", "b"}},
        {R"("" "")", {"", ""}},
        // "" inside a group is a literal quote and the group goes on.
        {R"("a""b c")", {R"(a"b c)"}},
        {R"("""")", {R"(")"}},
        // Outside a group, "" opens and closes one: nothing.
        {R"(a""b)", {"ab"}},
        // The handoff line of a program folder that holds a blank.
        {R"("/opt/my kw/ruhewacht" "/opt/my kw/kanalwerk" -state:37 )",
         {"/opt/my kw/ruhewacht", "/opt/my kw/kanalwerk", "-state:37"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitWindowsCommandLine(c.line), c.expected) << "line: [" << c.line << "]";
}

TEST(WindowsCommandLine, JoinsWithQuotesOnlyWhereNeeded) {
    struct Case {
        Args args;
        std::string expected;
    };
    const Case cases[] = {
        {{}, ""},
        {{"-state:37", "NOHIDE"}, "-state:37 NOHIDE"},
        {{""}, R"("")"},
        {{"a b"}, R"("a b")"},
        {{"a\tb"}, "\"a\tb\""},
        {{R"(no\blank\)"}, R"(no\blank\)"},
        {{R"(a b\)"}, R"("a b\\")"},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(\")"}, R"("\\\"")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(joinWindowsArguments(c.args), c.expected);
}

TEST(WindowsCommandLine, SplitGivesBackWhatJoinWasGiven) {
    const Args lists[] = {
        {""},
        {"", ""},
        {"a b", "c"},
        {"\\", "\\\\", "\\\\\\"},
        {"a\\", "b c\\", "d e\\\\"},
        {"\"", "\"\"", "\"\"\""},
        {"a\\\"b", "\\\"\\\\\""},
        {" ", "\t", " \t "},
        {"line\nbreak", "umlaut \xC3\xA4 \xC3\x9F"},
        {"/opt/my kw/kanalwerk", "-state:5", "-state:37", "NOHIDE", "-wait"},
    };
    for (const auto& args : lists)
        EXPECT_EQ(splitWindowsCommandLine(joinWindowsArguments(args)), args)
            << "joined: [" << joinWindowsArguments(args) << "]";

    // Random lists over the characters that matter, with a fixed seed.
    std::mt19937 rng(20261221);
    const std::string alphabet = "ab \t\"\\";
    for (int round = 0; round < 2000; ++round) {
        Args args(1 + rng() % 4);
        for (auto& a : args) {
            const std::size_t len = rng() % 7;
            for (std::size_t i = 0; i < len; ++i)
                a += alphabet[rng() % alphabet.size()];
        }
        const std::string joined = joinWindowsArguments(args);
        ASSERT_EQ(splitWindowsCommandLine(joined), args) << "joined: [" << joined << "]";
    }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

TEST(WindowsCommandLine, TheProgramAndTheArgumentTextAsTheStartedProgramGetsIt) {
    struct Case {
        std::string line;
        std::string program;
        std::string arguments;
    };
    const Case cases[] = {
        {R"("/opt/k w/ruhewacht" "/opt/k w/kanalwerk" -state:37 )", "/opt/k w/ruhewacht",
         R"("/opt/k w/kanalwerk" -state:37 )"},
        {"  kanalwerk   -state:5  NOHIDE", "kanalwerk", "-state:5  NOHIDE"},
        {R"(C:\Steuerung\Kanalwerk.exe)", R"(C:\Steuerung\Kanalwerk.exe)", ""},
        {"", "", ""},
        {" \t ", "", ""},
    };
    for (const auto& c : cases) {
        const auto [program, arguments] = splitProgramFromArguments(c.line);
        EXPECT_EQ(program, c.program) << c.line;
        EXPECT_EQ(arguments, c.arguments) << c.line;
    }
}

}  // namespace
}  // namespace kw
