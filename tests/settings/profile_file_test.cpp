#include "main/settings/profile_file.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

class ProfileFileStoreTest : public testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_ / name; }
    std::string file() const { return at("kanalwerk.dat").string(); }

    // Names in the test folder: proves that no temporary file was left behind.
    std::set<std::string> entries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    std::size_t read(const std::string& path, const std::string& section, const std::string& key,
                     std::string& out, std::size_t bufferSize = 1024) {
        return store_.readString(path, section, key, bufferSize, out);
    }

    test::TempDir dir_{"kw-profile"};
    ProfileFileStore store_;
};

TEST_F(ProfileFileStoreTest, PlaceholderNameIsStoredInWindows1252) {
    const std::string name = "[Hier klicken um Namen zu ändern]";
    store_.writeString(file(), "Captions", "Chn_0", name);

    EXPECT_EQ(readFile(file()), "[Captions]\r\nChn_0=[Hier klicken um Namen zu \xE4ndern]\r\n");
    std::string out;
    EXPECT_EQ(read(file(), "Captions", "Chn_0", out), 33u);
    EXPECT_EQ(out, name);
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(ProfileFileStoreTest, CharacterOutsideWindows1252IsWrittenAsQuestionMark) {
    store_.writeString(file(), "Icons", "Chn_1", "Ā€");

    EXPECT_EQ(readFile(file()), "[Icons]\r\nChn_1=?\x80\r\n");
    std::string out;
    EXPECT_EQ(read(file(), "Icons", "Chn_1", out), 2u);
    EXPECT_EQ(out, "?€");
}

TEST_F(ProfileFileStoreTest, SectionAndKeyAreConvertedLikeTheValue) {
    writeFile(file(),
               "[Gr\xFC\xDF"
               "e]\r\nSch\xE4tze=1\r\n");
    store_.writeString(file(), "Grüße", "Schätze", "2");

    EXPECT_EQ(readFile(file()),
              "[Gr\xFC\xDF"
              "e]\r\nSch\xE4tze=2\r\n");
    std::string out;
    EXPECT_EQ(read(file(), "Grüße", "Schätze", out), 1u);
    EXPECT_EQ(out, "2");
}

TEST_F(ProfileFileStoreTest, ReadCopiesAtMostOneCharacterLessThanTheBuffer) {
    writeFile(file(),
               "[S]\r\nK=\xE4"
               "bcdef\r\n");
    struct Case {
        std::size_t bufferSize;
        std::size_t copied;
        std::string out;
    };
    // The cut counts characters of the file, not bytes of the UTF-8 result.
    const Case cases[] = {
        {0, 0, ""}, {1, 0, ""}, {2, 1, "ä"}, {4, 3, "äbc"}, {7, 6, "äbcdef"}, {100, 6, "äbcdef"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(read(file(), "S", "K", out, c.bufferSize), c.copied) << c.bufferSize;
        EXPECT_EQ(out, c.out) << c.bufferSize;
    }
}

// The Windows form keeps Windows-1252 alone; the Linux form keeps what it cannot hold as UTF-8.
TEST_F(ProfileFileStoreTest, OnLinuxAValueWindows1252CannotHoldIsKeptAsUtf8) {
    struct Case {
        const char* value;
        std::string windowsBytes;
        std::string windowsBack;
        std::string linuxBytes;
        std::size_t characters;
    };
    const std::string lost = "/home/me/" + std::string(6, '?') + "/relais.png";
    const Case cases[] = {
        {"ä€☃", "\xE4\x80?", "ä€?", "\xC3\xA4\xE2\x82\xAC\xE2\x98\x83", 3},
        {"/home/me/Снимки/relais.png", lost, lost,
         "/home/me/\xD0\xA1\xD0\xBD\xD0\xB8\xD0\xBC\xD0\xBA\xD0\xB8/relais.png", 26},
        {"Lüfter €", "L\xFC" "fter \x80", "Lüfter €", "L\xFC" "fter \x80", 8},
        {"Ã¤", "\xC3\xA4", "Ã¤", "\xC3\x83\xC2\xA4", 2},
    };
    ProfileFileStore windows(ProfileText::Cp1252);
    ProfileFileStore linux(ProfileText::Cp1252OrUtf8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string out;
        windows.writeString(file(), "Captions", "Chn_0", c.value);
        EXPECT_EQ(readFile(file()), "[Captions]\r\nChn_0=" + c.windowsBytes + "\r\n");
        windows.readString(file(), "Captions", "Chn_0", 1024, out);
        EXPECT_EQ(out, c.windowsBack);

        linux.writeString(file(), "Captions", "Chn_0", c.value);
        EXPECT_EQ(readFile(file()), "[Captions]\r\nChn_0=" + c.linuxBytes + "\r\n");
        EXPECT_EQ(linux.readString(file(), "Captions", "Chn_0", 1024, out), c.characters);
        EXPECT_EQ(out, c.value);
    }
}

TEST_F(ProfileFileStoreTest, AnOldWindows1252FileReadsAsBeforeInBothForms) {
    const std::string old =
        "[Captions]\r\nChn_0=K\xFC" "che\r\nChn_1=[Hier klicken um Namen zu \xE4ndern]\r\n"
        "[Icons]\r\nChn_0=C:\\Bilder\\L\xFC" "fter \x80.bmp\r\n";
    for (const ProfileText text : {ProfileText::Cp1252, ProfileText::Cp1252OrUtf8}) {
        writeFile(file(), old);
        ProfileFileStore store(text);
        std::string out;
        store.readString(file(), "Captions", "Chn_0", 1024, out);
        EXPECT_EQ(out, "Küche");
        store.readString(file(), "Captions", "Chn_1", 1024, out);
        EXPECT_EQ(out, "[Hier klicken um Namen zu ändern]");
        store.readString(file(), "Icons", "Chn_0", 1024, out);
        EXPECT_EQ(out, "C:\\Bilder\\Lüfter €.bmp");
        // Writing them back as read gives the same bytes.
        store.writeString(file(), "Captions", "Chn_0", "Küche");
        store.writeString(file(), "Icons", "Chn_0", "C:\\Bilder\\Lüfter €.bmp");
        EXPECT_EQ(readFile(file()), old);
    }
}

TEST_F(ProfileFileStoreTest, TheCutOfAUtf8ValueCountsCharactersAndSplitsNone) {
    writeFile(file(), "[S]\r\nK=\xD0\x96" "bcd\xE2\x98\x83\r\n");  // "Жbcd☃"
    struct Case {
        std::size_t bufferSize;
        std::size_t copied;
        std::string linuxOut;
        std::string windowsOut;
    };
    const Case cases[] = {
        {1, 0, "", ""},
        {2, 1, "Ж", "Ð"},
        {3, 2, "Жb", "Ð–"},
        {6, 5, "Жbcd☃", "Ð–bcd"},
        {100, 5, "Жbcd☃", "Ð–bcdâ˜ƒ"},
    };
    ProfileFileStore windows(ProfileText::Cp1252);
    ProfileFileStore linux(ProfileText::Cp1252OrUtf8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        std::string out;
        EXPECT_EQ(linux.readString(file(), "S", "K", c.bufferSize, out), c.copied);
        EXPECT_EQ(out, c.linuxOut);
        windows.readString(file(), "S", "K", c.bufferSize, out);
        EXPECT_EQ(out, c.windowsOut);
    }
}

TEST_F(ProfileFileStoreTest, NothingToReadCopiesNothing) {
    writeFile(file(), "[S]\r\nEmpty=\r\nBlanks=  \t\r\n");
    fs::create_directory(at("folder"));
    struct Case {
        const char* name;
        std::string path;
        const char* key;
    };
    const Case cases[] = {
        {"missing file", at("missing.dat").string(), "Empty"},
        {"path is a folder", at("folder").string(), "Empty"},
        {"empty path", "", "Empty"},
        {"missing key", file(), "Other"},
        {"empty value", file(), "Empty"},
        {"blanks only", file(), "Blanks"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        EXPECT_EQ(read(c.path, "S", c.key, out), 0u) << c.name;
        EXPECT_EQ(out, "") << c.name;
    }
}

TEST_F(ProfileFileStoreTest, WriteKeepsTheOtherBytesOfTheFile) {
    const std::string data = std::string(KW_TEST_DATA) + "/profile/";
    fs::copy_file(data + "replace_keeps_other_lines.dat", file());

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), readFile(data + "replace_keeps_other_lines.expected.dat"));
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(ProfileFileStoreTest, FolderThatCannotBeWrittenLosesTheWriteSilently) {
    writeFile(at("blocker"), "keep");
    const std::string paths[] = {
        (at("blocker") / "kanalwerk.dat").string(),  // a parent that is a file stops root too
        (at("missing") / "kanalwerk.dat").string(),
        "",
    };
    for (const std::string& path : paths) {
        EXPECT_NO_THROW(store_.writeString(path, "General", "Port", "3BC")) << path;
    }
    EXPECT_EQ(readFile(at("blocker")), "keep");
    EXPECT_EQ(entries(), std::set<std::string>{"blocker"});
}

TEST_F(ProfileFileStoreTest, PathThatCannotBeReadAsAFileIsNotReplaced) {
    fs::create_directory(file());
    writeFile(fs::path(file()) / "inside", "keep");

    EXPECT_NO_THROW(store_.writeString(file(), "General", "Port", "3BC"));

    EXPECT_TRUE(fs::is_directory(file()));
    EXPECT_EQ(readFile(fs::path(file()) / "inside"), "keep");
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(ProfileFileStoreTest, ReadOnlyFileIsNotReplaced) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
    fs::permissions(file(), readOnly);

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=378\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
    fs::permissions(file(), fs::perms::owner_all);
}

TEST_F(ProfileFileStoreTest, ReplacedFileKeepsItsPermissions) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const fs::perms before = fs::status(file()).permissions();

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(fs::status(file()).permissions(), before);
}

TEST_F(ProfileFileStoreTest, TemporaryFileInTheWayKeepsTheOldFile) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    fs::create_directory(file() + ".tmp");

    EXPECT_NO_THROW(store_.writeString(file(), "General", "Port", "3BC"));

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=378\r\n");
    EXPECT_TRUE(fs::is_directory(file() + ".tmp"));
}

TEST_F(ProfileFileStoreTest, LeftoverTemporaryFileOfAnInterruptedWriteIsReplaced) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    writeFile(file() + ".tmp", "[General]\r\nPo");

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(ProfileFileStoreTest, LinkedFileIsWrittenThroughTheLink) {
    writeFile(at("real.dat"), "[General]\r\nPort=378\r\n");
    std::error_code ec;
    fs::create_symlink(at("real.dat"), file(), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(at("real.dat")), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"kanalwerk.dat", "real.dat"}));
}

}  // namespace
}  // namespace kw
