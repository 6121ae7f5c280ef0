/*
 * Splits command lines into arguments and quotes arguments so that they survive the split. Both
 * split functions read through readToken, which moves the caller's index past one token;
 * appendQuoted is its inverse for one argument. splitProgramFromArguments parses just the first
 * token and leaves the rest raw.
 */
#include "platform/command_line.hpp"

namespace kw {

namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t';
}

void appendQuoted(std::string& out, std::string_view arg) {
    out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            // A run is only counted here, as the next character decides its form: one backslash
            // before a quote comes out as three and the quote, one before a letter stays one.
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

// Reads the token that starts at i (no separator there) and leaves i behind it.
std::string readToken(std::string_view line, std::size_t& i) {
    const std::size_t n = line.size();
    std::string arg;
    bool quoted = false;
    while (i < n) {
        std::size_t backslashes = 0;
        while (i < n && line[i] == '\\') {
            ++backslashes;
            ++i;
        }
        if (i < n && line[i] == '"') {
            arg.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                arg += '"';
            } else if (quoted && i + 1 < n && line[i + 1] == '"') {
                arg += '"';
                // Passes one quote of the pair, and the increment below passes the other; quoted
                // stays true, so the group goes on.
                ++i;
            } else {
                quoted = !quoted;
            }
            ++i;
            continue;
        }
        arg.append(backslashes, '\\');
        // Tested after the backslashes are written, so that a run at the end of the line is kept.
        // The separator itself stays unread for skipSeparators.
        if (i >= n || (!quoted && isSeparator(line[i]))) break;
        arg += line[i++];
    }
    return arg;
}

void skipSeparators(std::string_view line, std::size_t& i) {
    while (i < line.size() && isSeparator(line[i]))
        ++i;
}

}  // namespace

std::vector<std::string> splitWindowsCommandLine(std::string_view line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    // Each token starts on a non-separator, so readToken always advances and the loop ends. A bare
    // "" still yields an empty argument.
    for (skipSeparators(line, i); i < line.size(); skipSeparators(line, i))
        args.push_back(readToken(line, i));
    return args;
}

ProgramAndArguments splitProgramFromArguments(std::string_view line) {
    std::size_t i = 0;
    skipSeparators(line, i);
    ProgramAndArguments result;
    if (i < line.size()) result.program = readToken(line, i);
    skipSeparators(line, i);
    result.argumentText = std::string(line.substr(i));
    return result;
}

std::string joinWindowsArguments(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& arg : args) {
        // Compares addresses, not values, so a later argument equal to the first still gets its
        // blank.
        if (&arg != &args.front()) out += ' ';
        if (arg.empty() || arg.find_first_of(" \t\"") != std::string::npos)
            appendQuoted(out, arg);
        else
            out += arg;
    }
    return out;
}

std::string quoteWindowsArgument(std::string_view arg) {
    std::string out;
    appendQuoted(out, arg);
    return out;
}

}  // namespace kw
