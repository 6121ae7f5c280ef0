// The boot step's byte and port against the program's own start-up on the same settings file:
// the card gets at boot what a plain start of the program ends with.
#include <gtest/gtest.h>

#include <optional>

#include "main/app/boot_state.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::writeFile;

TEST(BootState, IsWhatAPlainStartEndsWith) {
    struct Case {
        const char* file;  // empty: no file at all
        std::optional<std::int32_t> address;
        int byte;
    };
    const Case cases[] = {
        {"", 0x378, 0},
        {"[General]\r\nDefault=6\r\n", 0x378, 6},
        {"[general]\r\ndefault = 37 \r\nport=278\r\n", 0x278, 37},
        {"[General]\r\nDefault=-1\r\nPort=3BC\r\n", 0x3BC, 255},
        {"[General]\r\nDefault=257\r\n", 0x378, 1},
        {"[General]\r\nDefault=2.5\r\n", 0x378, 2},
        {"[General]\r\nDefault=&HFF\r\n", 0x378, 255},
        {"[General]\r\nDefault=Relais\r\n", 0x378, 0},
        {"[General]\r\nDefault=99999999999\r\n", 0x378, 0},      // beyond 32 bits: all off
        {"[General]\r\nDefault=5\r\nPort=D800\r\n", -10240, 5},  // as the field reads it
        {"[General]\r\nDefault=5\r\nPort=1FFFFFFFF\r\n", std::nullopt, 5},  // no address
        {"[Captions]\r\nDefault=9\r\n", 0x378, 0},                          // another section's key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        sim::SimMachine m;
        if (*c.file) writeFile(m.settingsFile(), c.file);
        Settings settings(m.profile);
        const BootState state = bootState(settings, m.settingsFile());
        EXPECT_EQ(state.address, c.address);
        EXPECT_EQ(state.byte, c.byte);

        ASSERT_NE(m.startMain(""), nullptr);
        const auto& writes = m.card.writes();
        if (!c.address) {
            EXPECT_TRUE(writes.empty()) << "the program writes nowhere either";
            continue;
        }
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.back().address, *state.address);
        EXPECT_EQ(writes.back().value, state.byte);
    }
}

}  // namespace
}  // namespace kw
