// The argument text the companion receives must split back into the arguments the main program
// had, whatever they hold, and the handoff line into its paths; no command line crashes the split.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "main/standby/handoff.hpp"
#include "platform/command_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    (void)kw::splitWindowsCommandLine(input);

    // Arguments separated by NUL, as a process receives them.
    std::vector<std::string> args;
    std::size_t begin = 0;
    while (begin <= input.size()) {
        const auto end = std::min(input.find('\0', begin), input.size());
        args.emplace_back(input.substr(begin, end - begin));
        begin = end + 1;
    }
    if (kw::splitWindowsCommandLine(kw::joinWindowsArguments(args)) != args) std::abort();

    // The Linux handoff line splits back into both paths, whatever the program folder holds.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const kw::ProgramIdentity program{args[0], "kanalwerk", kw::joinWindowsArguments(rest)};
    std::vector<std::string> expected{args[0] + "/ruhewacht", args[0] + "/kanalwerk", "-state:5"};
    expected.insert(expected.end(), rest.begin(), rest.end());
    if (kw::splitWindowsCommandLine(kw::HandoffCommandLine(program, "5", kw::kLinuxNaming)) !=
        expected)
        std::abort();
    return 0;
}
