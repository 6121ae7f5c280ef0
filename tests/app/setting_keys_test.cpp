// The table of the program's settings against the fixtures that show the file as the program
// keeps it: every key spelt as there, read by the start-up and written back by the shutdown
// under the same name, and a missing one read as its default.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

#include "main/app/setting_keys.hpp"
#include "main/settings/profile_format.hpp"
#include "main/text/cp1252.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::readFile;
using test::writeFile;

std::string fixture(const std::string& name) {
    return readFile(std::string(KW_TEST_DATA) + "/profile/" + name);
}

using Keys = std::set<std::pair<std::string, std::string>>;

// Each section and key of the table, a channel's key once per channel.
Keys tableKeys() {
    Keys keys;
    for (const SettingKey& row : settingKeys()) {
        for (int i = 0; i < (row.perChannel ? kChannels : 1); ++i)
            keys.insert({std::string(row.section), settingKeyName(row, i)});
    }
    return keys;
}

// The keys of a file of CRLF lines, each under its section.
Keys fileKeys(const std::string& file) {
    Keys keys;
    std::string section;
    for (std::size_t at = 0; at < file.size();) {
        const std::size_t end = file.find("\r\n", at);
        const std::string line = file.substr(at, end - at);
        at = end == std::string::npos ? file.size() : end + 2;
        if (line.starts_with("[")) {
            section = line.substr(1, line.size() - 2);
        } else if (const std::size_t equals = line.find('='); equals != std::string::npos) {
            keys.insert({section, line.substr(0, equals)});
        }
    }
    return keys;
}

TEST(SettingKeys, TheTableIsInTheOrderOfItsNames) {
    for (std::size_t i = 0; i < kSettingCount; ++i)
        EXPECT_EQ(static_cast<std::size_t>(settingKeys()[i].setting), i);
}

// A file with every setting away from its default: the start-up takes each one, and the
// shutdown leaves the file as it was, byte for byte. A key read under one name and written
// under another would leave the default beside the stored value.
TEST(SettingKeys, EverySettingIsReadAndWrittenBackUnderItsName) {
    const std::string all = fixture("all_settings.dat");
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(fileKeys(all), tableKeys()) << "the fixture holds each key of the table once";

    sim::SimMachine m;
    writeFile(m.settingsFile(), all);
    auto* p = m.startMain("");
    ASSERT_NE(p, nullptr);
    MainForm& f = *p->form;
    EXPECT_EQ(f.bank.txtPort.get(), "3BC");
    EXPECT_EQ(f.bank.txtOutput.get(), "5") << "the stored default state";
    EXPECT_EQ(f.blink.group1.speed.position(), 250);
    EXPECT_EQ(f.blink.group2.speed.position(), 30000);
    EXPECT_EQ(f.txtName[2].text.get(), "Kühlschrank");
    EXPECT_EQ(f.face[7].tag.get(), "/home/ute/Symbole/kanal8.ico");
    EXPECT_EQ(f.blink.group1.member[3], 1);
    EXPECT_EQ(f.blink.group2.member[7], 1);
    EXPECT_EQ(f.pulses.stored(0), 1500);
    EXPECT_EQ(f.pulses.stored(1), 86400000);
    f.unload();
    EXPECT_EQ(readFile(m.settingsFile()), all);
}

// The first shutdown without a file writes every key but the default state and the pulse times,
// which only the user writes, each with the value that a missing key reads as.
TEST(SettingKeys, AMissingFileGetsTheDefaultsOfTheTable) {
    const std::string first = fixture("first_shutdown.expected.dat");
    ASSERT_FALSE(first.empty());
    Keys expected = tableKeys();
    const SettingKey& state = settingKey(Setting::DefaultState);
    expected.erase({std::string(state.section), std::string(state.key)});
    const SettingKey& pulse = settingKey(Setting::Pulse);
    for (int i = 0; i < kChannels; ++i)
        expected.erase({std::string(pulse.section), settingKeyName(pulse, i)});
    EXPECT_EQ(fileKeys(first), expected);
    for (const SettingKey& row : settingKeys()) {
        if (row.setting == Setting::DefaultState || row.setting == Setting::Pulse) continue;
        for (int i = 0; i < (row.perChannel ? kChannels : 1); ++i) {
            SCOPED_TRACE(settingKeyName(row, i));
            EXPECT_EQ(findProfileValue(first, row.section, settingKeyName(row, i)),
                      utf8ToCp1252(row.fallback));
        }
    }
    EXPECT_EQ(state.fallback, "0") << "no channel switched on";

    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.unload();
    EXPECT_EQ(readFile(m.settingsFile()), first);
}

}  // namespace
}  // namespace kw
