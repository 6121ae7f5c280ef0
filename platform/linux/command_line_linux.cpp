/*
 * Splits a command line into arguments by the backslash and quote rules of Windows programs, and
 * joins a list of arguments into one line that the splitter takes apart into the same list again.
 */
#include "platform/linux/command_line_linux.hpp"

namespace kw {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t';
}

// One backslash before a quote comes out as three and the quote: two stand for the backslash, the
// third keeps the quote literal.
void appendQuoted(std::string& out, const std::string& arg) {
    out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them; then each must be doubled.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows too, so a trailing run is doubled as well.
    out.append(2 * backslashes, '\\');
    out += '"';
}

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    for (;;) {
        while (i < n && isSeparator(line[i]))
            ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n) {
            std::size_t backslashes = 0;
            while (i < n && line[i] == '\\') {
                ++backslashes;
                ++i;
            }
            // Pairs before a quote halve, and an odd one left over makes the quote literal: three
            // backslashes and a quote give one backslash and a quote.
            if (i < n && line[i] == '"') {
                arg.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    arg += '"';
                } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                    // Inside quotes a doubled quote stands for one, and the quoted part goes on.
                    arg += '"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
                continue;
            }
            arg.append(backslashes, '\\');
            // Tested after the backslashes are added, so a trailing run is kept. An unclosed quote
            // runs to the end of the line.
            if (i >= n || (!quoted && isSeparator(line[i]))) break;
            arg += line[i++];
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string joinWindowsArguments(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& arg : args) {
        if (&arg != &args.front()) out += ' ';
        // An empty argument needs quotes or it would vanish. Backslashes alone need none, as no
        // quote follows them.
        if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos)
            appendQuoted(out, arg);
        else
            out += arg;
    }
    return out;
}

}  // namespace kw
