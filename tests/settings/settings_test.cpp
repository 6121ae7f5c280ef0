/*
 * Checks how the settings path is built and how single values are read and written, at two levels.
 * The first tests put a scripted store behind Settings, which shows what is passed on and how the
 * answer is judged. The later ones run the same calls through ProfileFileStore on a real file in a
 * scratch folder, so trimming, truncation and case handling come into play.
 */
#include "main/settings/settings.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "main/settings/profile_file.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// The separator goes in even when the folder already ends in one or is empty: "/opt/kanalwerk/"
// gives a double slash, and "" gives "/kanalwerk.dat".
TEST(SettingsPath, JoinsFolderAndFileNameAsTheyAre) {
    struct Case {
        const char* folder;
        char separator;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Programme\\Kanalwerk", '\\', "C:\\Programme\\Kanalwerk\\kanalwerk.dat"},
        {"C:\\", '\\', "C:\\\\kanalwerk.dat"},
        {"/opt/kanalwerk", '/', "/opt/kanalwerk/kanalwerk.dat"},
        {"/opt/kanalwerk/", '/', "/opt/kanalwerk//kanalwerk.dat"},
        {"", '/', "/kanalwerk.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SettingsPath(c.folder, c.separator), c.expected) << c.folder;
    }
}

// Answers every read with what the test set, and records what it was asked.
class ScriptedStore : public ProfileStore {
public:
    std::size_t readString(const std::string& file, const std::string& section,
                           const std::string& key, std::size_t bufferSize,
                           std::string& out) override {
        calls.push_back({file, section, key, ""});
        askedBufferSize = bufferSize;
        // Text and count are set separately, so a test can make them disagree, as with 0 and "left
        // over".
        out = filled;
        return copied;
    }
    void writeString(const std::string& file, const std::string& section, const std::string& key,
                     const std::string& value) override {
        calls.push_back({file, section, key, value});
    }

    struct Call {
        std::string file, section, key, value;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;
    std::size_t askedBufferSize = 0;
    std::size_t copied = 0;
    std::string filled;
};

TEST(ReadSetting, GivesTheDefaultWhenNothingWasCopied) {
    struct Case {
        std::size_t copied;
        const char* filled;
        const char* expected;
    };
    const Case cases[] = {
        {0, "", "378"},
        {0, "left over", "378"},  // the count decides, not what the buffer holds
        {3, "3BC", "3BC"},
        {1, "ä", "ä"},  // one character of the file, two bytes here
    };
    for (const Case& c : cases) {
        // A fresh store per case keeps the record to one call. The exact comparison below would
        // then also catch a default being written back to the file.
        ScriptedStore store;
        store.copied = c.copied;
        store.filled = c.filled;
        Settings settings(store);

        EXPECT_EQ(settings.ReadSetting("kanalwerk.dat", "General", "Port", "378"), c.expected);
        EXPECT_EQ(store.calls,
                  (std::vector<ScriptedStore::Call>{{"kanalwerk.dat", "General", "Port", ""}}));
        EXPECT_EQ(store.askedBufferSize, 1024u);
    }
}

TEST(WriteSetting, PassesItsArgumentsInOrder) {
    ScriptedStore store;
    Settings settings(store);

    // All four arguments differ, so any two of them swapped would show in the record.
    settings.WriteSetting("kanalwerk.dat", "Blinker_2", "Speed", "1500");

    EXPECT_EQ(store.calls,
              (std::vector<ScriptedStore::Call>{{"kanalwerk.dat", "Blinker_2", "Speed", "1500"}}));
}

class SettingsFileTest : public testing::Test {
protected:
    std::string path() const { return SettingsPath(dir_.path().string(), '/'); }

    // The order matters: members are built from top to bottom and settings_ needs store_.
    // Destruction runs backwards, so the folder is deleted last.
    test::TempDir dir_{"kw-settings"};
    ProfileFileStore store_;
    Settings settings_{store_};
};

TEST_F(SettingsFileTest, ValuesSurviveARestart) {
    const std::string placeholder = "[Hier klicken um Namen zu ändern]";
    struct Case {
        const char* key;
        std::string written;
        std::string read;
    };
    // Blank values read back as the default, and outer blanks and quotes are stripped. Chn_6
    // writes 1025 characters and gets 1023 back, the 1024 of the buffer less the terminating null;
    // "ä" counts as one of them.
    const Case cases[] = {
        {"Chn_0", "Lampe", "Lampe"},
        {"Chn_1", "<EMPTY>", "<EMPTY>"},
        {"Chn_2", "", placeholder},
        {"Chn_3", "   ", placeholder},
        {"Chn_4", "  Flur  ", "Flur"},
        {"Chn_5", "\"Keller\"", "Keller"},
        {"Chn_6", std::string(1022, 'a') + "äbc", std::string(1022, 'a') + "ä"},
    };
    // All keys are written before the first is read, so a write that damaged its neighbours would
    // be noticed.
    for (const Case& c : cases)
        settings_.WriteSetting(path(), "Captions", c.key, c.written);
    for (const Case& c : cases) {
        EXPECT_EQ(settings_.ReadSetting(path(), "Captions", c.key, placeholder), c.read) << c.key;
    }
}

TEST_F(SettingsFileTest, MissingFileGivesDefaultsAndTheFirstWriteCreatesIt) {
    EXPECT_EQ(settings_.ReadSetting(path(), "General", "Port", "378"), "378");
    // Reading alone must not create the file.
    EXPECT_FALSE(fs::exists(path()));

    settings_.WriteSetting(path(), "General", "Port", "3BC");

    // Section and key are found whatever their case.
    EXPECT_EQ(settings_.ReadSetting(path(), "general", "PORT", "378"), "3BC");
}

TEST_F(SettingsFileTest, DoubledSeparatorReachesTheSameFile) {
    const std::string doubled = SettingsPath(dir_.path().string() + "/", '/');

    settings_.WriteSetting(doubled, "Blinker_1", "Speed", "250");

    // The default differs from the written value, so 1000 would reveal two separate files.
    EXPECT_EQ(settings_.ReadSetting(path(), "Blinker_1", "Speed", "1000"), "250");
}

}  // namespace
}  // namespace kw
