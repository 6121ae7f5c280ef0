#include "platform/program_info.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/app/control_table.hpp"
#include "main/app/start_switches.hpp"
#include "main/standby/switches.hpp"

namespace kw {
namespace {

TEST(infoText, OnlyAFirstArgumentSpeltExactlySo) {
    struct Case {
        std::vector<const char*> args;  // after the program's own path
        const char* expected;           // nullptr: the program starts as it always has
    };
    const std::string version = "kanalwerk 1.00\n";
    const Case cases[] = {
        {{"--help"}, "help"},
        {{"--version"}, "version"},
        {{"--help", "-state:5"}, "help"},
        {{"--version", "--help"}, "version"},
        {{}, nullptr},
        {{""}, nullptr},
        {{"-wait", "--help"}, nullptr},
        {{"-state:5", "--version"}, nullptr},
        {{"--HELP"}, nullptr},
        {{"-help"}, nullptr},
        {{"-h"}, nullptr},
        {{"--help=1"}, nullptr},
        {{" --help"}, nullptr},
        {{"--versions"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"/usr/bin/kanalwerk"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // The closing null pointer is there as in a real argv but is not counted, hence the size
        // less one below. With no arguments the count is 1.
        argv.push_back(nullptr);
        const auto got =
            infoText(static_cast<int>(argv.size() - 1), argv.data(), "kanalwerk", kKanalwerkHelp);
        const std::string shown = c.args.empty() ? "(none)" : c.args[0];
        if (!c.expected) {
            EXPECT_FALSE(got) << shown;
        } else {
            ASSERT_TRUE(got) << shown;
            EXPECT_EQ(*got,
                      std::string(c.expected) == "help" ? std::string(kKanalwerkHelp) : version)
                << shown;
        }
    }
}

TEST(infoText, TheHelpNamesEverySwitchAsTheProgramReadsIt) {
    const std::string help(kKanalwerkHelp);
    for (std::string_view s : {kWaitSwitch, kStateSwitch, kNoHideSwitch, kQuerySwitchText,
                               std::string_view("--help"), std::string_view("--version")})
        EXPECT_NE(help.find(s), std::string::npos) << s;
    for (const ControlVerb& verb : controlVerbs())
        EXPECT_NE(help.find(verb.switchText), std::string::npos) << verb.switchText;
    for (const std::string_view text : {kKanalwerkHelp, kRuhewachtHelp}) {
        EXPECT_EQ(text.back(), '\n');
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            // Counted in characters: the umlauts take two bytes each.
            std::size_t width = 0;
            for (std::size_t i = start; i < end; ++i)
                if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++width;
            EXPECT_LE(width, 80u) << text.substr(start, end - start);
            start = end + 1;
        }
    }
}

}  // namespace
}  // namespace kw
