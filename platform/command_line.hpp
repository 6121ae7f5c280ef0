// Command lines in the Windows form: the handoff line is built as on Windows and must split the
// same way on every platform, and the own arguments must come back out of a split unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kw {

// Splits by the rules of the Microsoft C runtime: blanks and tabs separate, double quotes group,
// 2n backslashes before a quote give n and the quote toggles grouping, 2n+1 give n and a literal
// quote, "" inside a group gives a literal quote. The first token follows the same rules as the
// rest, so that it round-trips through joinArguments like any argument.
std::vector<std::string> splitWindowsCommandLine(std::string_view line);

// Joins with single blanks; an argument that is empty or holds a blank, a tab or a double quote
// is quoted so that splitWindowsCommandLine gives it back.
std::string joinWindowsArguments(const std::vector<std::string>& args);

// One argument in double quotes, whatever it holds: embedded quotes and the backslashes before
// them escaped so that splitWindowsCommandLine gives it back.
std::string quoteWindowsArgument(std::string_view arg);

// The program a command line names (its first token, by the rules above) and the argument text
// the started program receives: the rest of the line after the blanks behind that token, as it
// stands.
struct ProgramAndArguments {
    std::string program;
    std::string argumentText;
};
ProgramAndArguments splitProgramFromArguments(std::string_view line);

}  // namespace kw
