#include "main/standby/handoff.hpp"

#include <algorithm>
#include <string_view>
#include <vector>

#include "main/standby/switches.hpp"
#include "main/text/switch_text.hpp"
#include "platform/command_line.hpp"
#include "platform/messages.hpp"

namespace kw {

namespace {

// Lengths of the "-state:" tokens at the front of an argument text, newest first.
std::vector<std::size_t> leadingStateTokens(std::string_view text) {
    std::vector<std::size_t> lengths;
    for (auto found = findSwitch(text, kStateSwitch); found && found->position == 0;
         found = findSwitch(text, kStateSwitch)) {
        // With the blank after it.
        const std::size_t length = std::min(found->valueEnd + 1, text.size());
        lengths.push_back(length);
        text.remove_prefix(length);
    }
    return lengths;
}

}  // namespace

PowerAction powerBranch(std::uint32_t wParam) {
    // The resume values are ruled out before the suspend values are looked at.
    if (isResume(wParam)) return PowerAction::Nothing;
    if (wParam == kPbtApmSuspend || wParam == kPbtApmStandby) return PowerAction::Handoff;
    return PowerAction::Nothing;
}

std::string HandoffCommandLine(const ProgramIdentity& program, const std::string& outputText,
                               const PlatformNaming& naming) {
    const std::string companion = program.folder + naming.separator + naming.companionFile;
    const std::string main =
        program.folder + naming.separator + program.executableName + naming.executableSuffix;
    std::string line;
    if (naming.quotesInNames) {
        line += quoteWindowsArgument(companion);
        line += ' ';
        line += quoteWindowsArgument(main);
    } else {
        // Quotes alone are enough here, because this branch is for platforms whose file names
        // cannot hold '"'.
        line += '"' + companion + "\" \"" + main + '"';
    }
    line += ' ';
    line += kStateSwitch;
    line += outputText;
    // Written even when the argument text is empty: HandoffToStart appends its tokens straight
    // after this blank.
    line += ' ';
    line += program.argumentText;
    return line;
}

std::optional<std::string> handoffToStart(const ProgramIdentity& program,
                                          const std::string& outputText,
                                          const PlatformNaming& naming, std::size_t limit) {
    const std::string_view arguments = program.argumentText;
    std::vector<std::size_t> tokens = leadingStateTokens(arguments);
    std::size_t tokensLength = 0;
    for (std::size_t length : tokens)
        tokensLength += length;
    const std::string_view firstStart = arguments.substr(tokensLength);

    ProgramIdentity bare = program;
    bare.argumentText.clear();
    std::string line = HandoffCommandLine(bare, outputText, naming);

    // Below the limit, not at it: the platform counts the terminating null.
    if (line.size() + firstStart.size() >= limit) return std::nullopt;
    std::size_t kept = tokensLength;
    while (line.size() + kept + firstStart.size() >= limit) {
        kept -= tokens.back();
        tokens.pop_back();
    }
    line += arguments.substr(0, kept);
    line += firstStart;
    return line;
}

}  // namespace kw
