#include "main/settings/profile_file.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/cyrillic_code_page.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

using test::readFile;
using test::writeFile;

// Each test gets an instance of its own, with a folder object and a store that has cached nothing.
// The store is default-constructed; the '?' expected for a character outside Windows-1252 shows
// that this gives the Windows form.
class ProfileFileStoreTest : public testing::Test {
protected:
    fs::path at(const std::string& name) const { return dir_ / name; }
    std::string file() const { return at("kanalwerk.dat").string(); }

    // Names in the test folder: proves that no temporary file was left behind.
    std::set<std::string> entries() const {
        // A set, because directory iteration has no fixed order; comparing whole sets also finds
        // files that should not be there.
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Returns the number of characters copied, as the store does. The default buffer is large
    // enough that only tests passing a size of their own meet the cut.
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

    // The value begins with a bracket yet stays a value, since the line begins with its key.
    EXPECT_EQ(readFile(file()), "[Captions]\r\nChn_0=[Hier klicken um Namen zu \xE4ndern]\r\n");
    std::string out;
    // The count is 33 characters, although the name takes 34 bytes in UTF-8, where ä needs two.
    EXPECT_EQ(read(file(), "Captions", "Chn_0", out), 33u);
    EXPECT_EQ(out, name);
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(ProfileFileStoreTest, SectionAndKeyAreConvertedLikeTheValue) {
    // A store that looked for the UTF-8 bytes of the names would miss both and append a second
    // section. The literals are split where the letter after an escape is itself a hex digit.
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
        // One place of the buffer is kept back, so size 4 yields 3 characters, "äbc", which are 4
        // bytes of UTF-8. Size 0 must yield nothing rather than wrap around when one is taken off,
        // and the old content of the output must go even then.
        std::string out = "stale";
        EXPECT_EQ(read(file(), "S", "K", out, c.bufferSize), c.copied) << c.bufferSize;
        EXPECT_EQ(out, c.out) << c.bufferSize;
    }
}

// What the legacy code page cannot hold is kept as UTF-8, on a system of Windows-1252 as on one
// of 1251; nothing becomes '?'.
TEST_F(ProfileFileStoreTest, AValueTheLegacyCodePageCannotHoldIsKeptAsUtf8) {
    const test::CyrillicCodePage cp1251;
    struct Case {
        const char* value;
        const LegacyCodePage& legacy;
        std::string bytes;
        std::size_t characters;
    };
    const std::string snowman = "\xC3\xA4\xE2\x82\xAC\xE2\x98\x83";
    const std::string path = "/home/me/Снимки/relais.png";
    const Case cases[] = {
        {"ä€☃", windows1252(), snowman, 3},
        {"ä€☃", cp1251, snowman, 3},
        {"Ā€", windows1252(), "\xC4\x80\xE2\x82\xAC", 2},
        {path.c_str(), windows1252(),
         "/home/me/\xD0\xA1\xD0\xBD\xD0\xB8\xD0\xBC\xD0\xBA\xD0\xB8/relais.png", 26},
        {path.c_str(), cp1251, "/home/me/\xD1\xED\xE8\xEC\xEA\xE8/relais.png", 26},
        {"Lüfter €", windows1252(),
         "L\xFC"
         "fter \x80",
         8},
        {"Lüfter €", cp1251,
         "L\xC3\xBC"
         "fter \xE2\x82\xAC",
         8},
        {"Ã¤", windows1252(), "\xC3\x83\xC2\xA4", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Each into a file of its own: a file that holds nothing but UTF-8 takes UTF-8 for all.
        fs::remove(file());
        ProfileFileStore store(c.legacy);
        store.writeString(file(), "Captions", "Chn_0", c.value);
        EXPECT_EQ(readFile(file()), "[Captions]\r\nChn_0=" + c.bytes + "\r\n");
        std::string out;
        ProfileFileStore fresh(c.legacy);
        EXPECT_EQ(fresh.readString(file(), "Captions", "Chn_0", 1024, out), c.characters);
        EXPECT_EQ(out, c.value);
    }
}

// Each fixture read; its values written back as read change no byte. Then a name the legacy
// code page holds, one it cannot and the port, compared byte for byte with what the file must
// become, and read back. A file with the mark (this one holds a Windows-1252 value too), or of
// UTF-8 alone, stays UTF-8; one of the legacy code page takes it where it holds the name; the
// line ends stay the file's.
TEST_F(ProfileFileStoreTest, EachFileKeepsItsTextItsMarkAndItsLineEnds) {
    const std::string data = std::string(KW_TEST_DATA) + "/profile/";
    struct Case {
        const char* fixture;
        std::string chn0, chn2;  // as they read
    };
    const std::string placeholder = "[Hier klicken um Namen zu ändern]";
    const Case cases[] = {
        {"text_utf8_bom", "Küche", "Насос"},   {"text_utf8", "Küche", "Насос"},
        {"text_cp1252", "Küche", placeholder}, {"text_mixed", "Küche", "Bären"},
        {"text_lf", "Küche", placeholder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        fs::copy_file(data + c.fixture + ".dat", file(), fs::copy_options::overwrite_existing);
        ProfileFileStore store;
        std::string out;
        store.readString(file(), "Captions", "Chn_0", 1024, out);
        EXPECT_EQ(out, c.chn0);
        store.readString(file(), "Captions", "Chn_2", 1024, out);
        EXPECT_EQ(out, c.chn2);
        store.readString(file(), "General", "Port", 1024, out);
        EXPECT_EQ(out, "378");

        // Written back as read: not a byte changes.
        store.writeString(file(), "Captions", "Chn_0", c.chn0);
        store.writeString(file(), "Captions", "Chn_2", c.chn2);
        EXPECT_EQ(readFile(file()), readFile(data + c.fixture + ".dat"));

        store.holdWrites();
        store.writeString(file(), "Captions", "Chn_1", "Büro €");
        store.writeString(file(), "Captions", "Chn_3", "Жук ☃");
        store.writeString(file(), "General", "Port", "278");
        store.commitWrites(false);
        EXPECT_EQ(readFile(file()), readFile(data + c.fixture + ".expected.dat"));

        ProfileFileStore fresh;
        for (const auto& [key, value] : {std::pair<const char*, std::string>{"Chn_0", c.chn0},
                                         {"Chn_1", "Büro €"},
                                         {"Chn_2", c.chn2},
                                         {"Chn_3", "Жук ☃"}}) {
            fresh.readString(file(), "Captions", key, 1024, out);
            EXPECT_EQ(out, value) << key;
        }
    }
}

// An old file of the system's code page reads right (on a Russian Windows "Насос", not "Íàñîñ")
// and is written back in the same bytes.
TEST_F(ProfileFileStoreTest, AnOldFileOfTheLegacyCodePageReadsRightAndKeepsItsBytes) {
    const test::CyrillicCodePage cp1251;
    struct Case {
        const char* name;
        const LegacyCodePage& legacy;
        std::string old;
        std::string chn0, icon0;
        std::string chn0Bytes;
    };
    const Case cases[] = {
        {"Windows-1252", windows1252(),
         "[Captions]\r\nChn_0=K\xFC"
         "che\r\nChn_1=[Hier klicken um Namen zu \xE4ndern]\r\n"
         "[Icons]\r\nChn_0=C:\\Bilder\\L\xFC"
         "fter \x80.bmp\r\n",
         "Küche", "C:\\Bilder\\Lüfter €.bmp",
         "K\xFC"
         "che"},
        {"Windows-1251", cp1251,
         "[Captions]\r\nChn_0=\xCD\xE0\xF1\xEE\xF1\r\n[Icons]\r\nChn_0=C:\\\xD1\xED\xE8\xEC\xEA\xE8"
         "\\\xA8.bmp\r\n",
         "Насос", "C:\\Снимки\\Ё.bmp", "\xCD\xE0\xF1\xEE\xF1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file(), c.old);
        ProfileFileStore store(c.legacy);
        std::string out;
        store.readString(file(), "Captions", "Chn_0", 1024, out);
        EXPECT_EQ(out, c.chn0);
        store.readString(file(), "Icons", "Chn_0", 1024, out);
        EXPECT_EQ(out, c.icon0);
        store.writeString(file(), "Captions", "Chn_0", c.chn0);
        store.writeString(file(), "Icons", "Chn_0", c.icon0);
        EXPECT_EQ(readFile(file()), c.old);
        // A new value the code page holds goes in its bytes, as the old program wrote them.
        store.writeString(file(), "Captions", "Chn_0", c.chn0 + "2");
        EXPECT_NE(readFile(file()).find("\r\nChn_0=" + c.chn0Bytes + "2\r\n"), std::string::npos);
    }
}

TEST_F(ProfileFileStoreTest, TheCutOfAUtf8ValueCountsCharactersAndSplitsNone) {
    writeFile(file(),
              "[S]\r\nK=\xD0\x96"
              "bcd\xE2\x98\x83\r\n");  // "Жbcd☃"
    struct Case {
        std::size_t bufferSize;
        std::size_t copied;
        std::string out;
    };
    const Case cases[] = {
        {1, 0, ""}, {2, 1, "Ж"}, {3, 2, "Жb"}, {6, 5, "Жbcd☃"}, {100, 5, "Жbcd☃"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bufferSize);
        std::string out;
        EXPECT_EQ(read(file(), "S", "K", out, c.bufferSize), c.copied);
        EXPECT_EQ(out, c.out);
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
        // The caller gets 0 in each case and cannot tell a missing file or key from an empty
        // value.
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
    // The folder holds a file, so a store that took the unreadable path for an empty file and put
    // a new one in its place would fail here or lose what is inside.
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
    // On POSIX systems renaming over a file asks for write access to the folder, not to the file,
    // so the read-only state protects nothing unless it is looked at before replacing.
    fs::permissions(file(), readOnly);

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=378\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
    // Restored so that the file can be deleted on systems that refuse to delete a read-only one.
    fs::permissions(file(), fs::perms::owner_all);
}

TEST_F(ProfileFileStoreTest, ReplacedFileKeepsItsPermissions) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Read back instead of taken from the line above, since a system may not keep every permission
    // bit that was set.
    const fs::perms before = fs::status(file()).permissions();

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=3BC\r\n");
    // A replacement is a new file, so the old permissions survive only if they are carried over to
    // it.
    EXPECT_EQ(fs::status(file()).permissions(), before);
}

// Whatever stands at the guessable temporary name (kanalwerk.dat.tmp) (a folder, a leftover, a file
// another account made beforehand) is neither used nor in the way.
TEST_F(ProfileFileStoreTest, TheTemporaryFileHasANameOfItsOwn) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    fs::create_directory(file() + ".tmp");
    writeFile(at("kanalwerk.dat.tmp.tmp"), "[General]\r\nPo");

    store_.writeString(file(), "General", "Port", "3BC");

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=3BC\r\n");
    EXPECT_TRUE(fs::is_directory(file() + ".tmp"));
    EXPECT_EQ(readFile(at("kanalwerk.dat.tmp.tmp")), "[General]\r\nPo");
    // The same three names as before the write: the store's own temporary file is gone and the
    // foreign entries were not cleared away.
    EXPECT_EQ(entries(), (std::set<std::string>{"kanalwerk.dat", "kanalwerk.dat.tmp",
                                                "kanalwerk.dat.tmp.tmp"}));
}

// What a killed run left is cleared by the next run's first write; a temporary file made after
// this run began may be another instance's write under way, and any other name is not ours.
TEST_F(ProfileFileStoreTest, TheFirstWriteClearsWhatAKilledRunLeft) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    // The kind of name the store clears: the file's name, 16 lowercase hex digits and .tmp. The
    // others miss it by one trait each: capital letters, no digits, 15 digits, another file.
    const std::string left = "kanalwerk.dat.0123456789abcdef.tmp";
    const std::string others[] = {"kanalwerk.dat.0123456789ABCDEF.tmp", "kanalwerk.dat.tmp",
                                  "kanalwerk.dat.0123456789abcde.tmp",
                                  "other.dat.0123456789abcdef.tmp"};
    for (const std::string& name : others)
        writeFile(at(name), "kept");
    writeFile(at(left), "[General]\r\nPo");
    const auto past = fs::last_write_time(file()) - std::chrono::hours(1);
    // All entries get the same old time, so age cannot be what saves the others; only their names
    // can.
    for (const auto& entry : fs::directory_iterator(dir_.path()))
        fs::last_write_time(entry.path(), past);
    // Created after the ageing and before the next file: the leftover is then older than this run,
    // the write under way newer. Building the store earlier or later would blur the two cases.
    ProfileFileStore store;
    const std::string under_way = "kanalwerk.dat.fedcba9876543210.tmp";
    writeFile(at(under_way), "[General]\r\nPort=2");

    store.writeString(file(), "General", "Port", "3BC");

    // The leftover is the one name missing from this set. The file under way fits the pattern too
    // and stays for its time alone.
    std::set<std::string> expected(std::begin(others), std::end(others));
    expected.insert({"kanalwerk.dat", under_way});
    EXPECT_EQ(entries(), expected);
    EXPECT_EQ(readFile(file()), "[General]\r\nPort=3BC\r\n");
}

TEST_F(ProfileFileStoreTest, LinkedFileIsWrittenThroughTheLink) {
    writeFile(at("real.dat"), "[General]\r\nPort=378\r\n");
    std::error_code ec;
    fs::create_symlink(at("real.dat"), file(), ec);
    if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

    store_.writeString(file(), "General", "Port", "3BC");

    // Renaming a new file onto the link would leave a plain file here and the old contents in
    // real.dat.
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(readFile(at("real.dat")), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"kanalwerk.dat", "real.dat"}));
}

// Receives what the store reports, in order, so tests can check both the wording and the number of
// reports.
class Reports : public ReportService {
public:
    std::vector<std::string> lines;
    void report(const std::string& message) override { lines.push_back(message); }
};

// Writes that fail as on a full disk or under a file size limit, after half the data.
class CutOffFiles : public FileReplaceService {
public:
    FileEntry entry(const fs::path& path) override { return PlainFileReplace().entry(path); }
    Read readFile(const fs::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override {
        return PlainFileReplace().readFile(path, limit, data, state);
    }
    // Leaves half the data on disk for a moment, then removes the file and returns Failed, so a
    // failed creation leaves no temporary file behind. The state to imitate is ignored.
    Created createFile(const fs::path& file, std::string_view data, const FileState*) override {
        test::writeFile(file, std::string(data.substr(0, data.size() / 2)));
        fs::remove(file);
        return Created::Failed;
    }
    // Claims success without touching the target. A store that went on to replace after a failed
    // creation could take the settings as saved, and the expected report would be missing.
    bool replace(const fs::path&, const fs::path&) override { return true; }
};

// The first bytes of a file too large to read whole in a test.
std::string head(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(64, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // At the end of a short file the read stops early; gcount tells how many bytes are real, and
    // the padding zeros are cut off.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// make builds the fault at the path the store will use and also gets the folder, for the link that
// needs a target beside it.
struct Fault {
    const char* name;
    std::function<void(const fs::path& dir, const fs::path& file)> make;
    const char* said;  // what the one report names
};

// A start-up's reads and a shutdown's writes against a settings file that is not what it should
// be: every value falls back, nothing is replaced, and each kind of failure is told once.
TEST_F(ProfileFileStoreTest, SettingsThatCannotBeUsedAreReportedOncePerKind) {
    const std::string kept = "[General]\r\nPort=3BC\r\n";
    // The folder is reported as failing to read, and the writes that follow must add no second
    // report. The link to nothing reads like a missing file, without a report, and fails only on
    // writing, hence its different text.
    const Fault faults[] = {
        {"a folder", [](const fs::path&, const fs::path& f) { fs::create_directory(f); },
         "konnten nicht gelesen werden"},
        {"a file too large",
         [](const fs::path&, const fs::path& f) {
             {
                 std::ofstream out(f, std::ios::binary);
                 out << "[General]\r\nPort=3BC\r\n";
             }
             // Sparse: the size alone must keep the store from reading it.
             fs::resize_file(f, ProfileFileStore::kMaxProfileBytes + 1);
         },
         "ist zu groß"},
        {"a file of empty lines that would take far more than its size",
         [](const fs::path&, const fs::path& f) {
             std::ofstream out(f, std::ios::binary);
             // The size stays at about a twelfth of the limit, so a check of the size alone would
             // let this file through; it is the number of lines that must be refused.
             out << "[General]\r\nPort=3BC\r\n"
                 << std::string(ProfileFileStore::kMaxProfileBytes / 12, '\n');
         },
         "ist zu groß"},
        {"a link to nothing",
         [](const fs::path& dir, const fs::path& f) { fs::create_symlink(dir / "gone.dat", f); },
         "konnten nicht in"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        test::TempDir dir{"kw-fault"};
        const fs::path path = dir / "kanalwerk.dat";
        fault.make(dir.path(), path);
        // Both the folder and the dangling link fail this test, which leaves before empty and
        // skips the comparison further down.
        const std::uintmax_t size = fs::is_regular_file(path) ? fs::file_size(path) : 0;
        const std::string before = fs::is_regular_file(path) ? head(path) : "";
        Reports reports;
        ProfileFileStore store;
        store.reportTo(reports);

        std::string out;
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(store.readString(path.string(), "General", "Port", 64, out), 0u);
        for (int i = 0; i < 40; ++i)
            store.writeString(path.string(), "General", "Port", "278");

        // Asserted, not expected: the lines below use the first report and must not run without
        // one.
        ASSERT_EQ(reports.lines.size(), 1u) << testing::PrintToString(reports.lines);
        EXPECT_NE(reports.lines[0].find(fault.said), std::string::npos) << reports.lines[0];
        EXPECT_NE(reports.lines[0].find(path.string()), std::string::npos) << reports.lines[0];
        if (!before.empty()) {
            EXPECT_EQ(head(path), before);
            EXPECT_EQ(fs::file_size(path), size);
        }
        EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
        // Writing through the dangling link must not create its target.
        EXPECT_FALSE(fs::exists(dir / "gone.dat"));
    }
}

TEST_F(ProfileFileStoreTest, WriteCutOffMidwayKeepsTheOldFileAndIsReportedOnce) {
    writeFile(file(), "[General]\r\nPort=378\r\n");
    CutOffFiles cutOff;
    Reports reports;
    ProfileFileStore store(windows1252(), cutOff);
    store.reportTo(reports);

    for (int i = 0; i < 10; ++i)
        store.writeString(file(), "Captions", "Chn_" + std::to_string(i), "x");
    std::string out;
    EXPECT_EQ(store.readString(file(), "General", "Port", 64, out), 3u);

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=378\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"kanalwerk.dat"});
    ASSERT_EQ(reports.lines.size(), 1u) << testing::PrintToString(reports.lines);
    EXPECT_EQ(reports.lines[0], "Die Einstellungen konnten nicht in " + file() +
                                    " gespeichert werden; Kanalwerk läuft weiter.");
}

// Counts the reads and the files made, around the plain realisation.
class CountingFiles : public FileReplaceService {
public:
    // Not counted, so a store may look at the entry before each read and still show one read.
    FileEntry entry(const fs::path& path) override { return PlainFileReplace().entry(path); }
    Read readFile(const fs::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override {
        ++reads;
        return PlainFileReplace().readFile(path, limit, data, state);
    }
    Created createFile(const fs::path& file, std::string_view data,
                       const FileState* like) override {
        ++creates;
        return PlainFileReplace().createFile(file, data, like);
    }
    bool replace(const fs::path& temp, const fs::path& target) override {
        return PlainFileReplace().replace(temp, target);
    }
    int reads = 0;
    int creates = 0;
};

TEST_F(ProfileFileStoreTest, TheFileIsReadOnceAndAgainOnlyWhenItChanged) {
    writeFile(file(), "[General]\r\nPort=278\r\n");
    CountingFiles files;
    ProfileFileStore store(windows1252(), files);
    std::string out;
    for (int i = 0; i < 40; ++i)
        store.readString(file(), "General", "Port", 1024, out);
    EXPECT_EQ(out, "278");
    EXPECT_EQ(files.reads, 1);

    // The store's own write leaves nothing to read again.
    store.writeString(file(), "General", "Default", "5");
    store.readString(file(), "General", "Default", 1024, out);
    EXPECT_EQ(out, "5");
    EXPECT_EQ(files.reads, 1);

    // An edit by hand in between is seen by the next read and kept by the next write.
    writeFile(file(), "[General]\r\nPort=3BC\r\nDefault=5\r\n; von Hand\r\n");
    store.readString(file(), "General", "Port", 1024, out);
    EXPECT_EQ(out, "3BC");
    EXPECT_EQ(files.reads, 2);
    writeFile(file(), "[General]\r\nPort=2BC\r\nDefault=5\r\n; von Hand!\r\n");
    store.writeString(file(), "General", "Default", "6");
    EXPECT_EQ(readFile(file()), "[General]\r\nPort=2BC\r\nDefault=6\r\n; von Hand!\r\n");
    fs::remove(file());
    EXPECT_EQ(store.readString(file(), "General", "Port", 1024, out), 0u) << "gone is gone";
}

// The shutdown's writes, each key of the table once.
std::vector<std::array<std::string, 3>> shutdownWrites() {
    std::vector<std::array<std::string, 3>> writes;
    for (int i = 0; i < 8; ++i) {
        const std::string key = "Chn_" + std::to_string(i);
        writes.push_back({"Captions", key, i == 3 ? "" : "Lüfter " + std::to_string(i)});
        writes.push_back({"Icons", key, ""});
        writes.push_back({"Blinker_1", key, std::to_string(i % 2)});
        writes.push_back({"Blinker_2", key, "0"});
    }
    writes.push_back({"General", "Port", "278"});
    writes.push_back({"Blinker_1", "Speed", "250"});
    writes.push_back({"Blinker_2", "Speed", "1000"});
    return writes;
}

// Held writes reach the disk as one file with exactly the bytes of the writes one by one.
TEST_F(ProfileFileStoreTest, HeldWritesLeaveTheBytesOfTheWritesOneByOne) {
    const std::string data = std::string(KW_TEST_DATA) + "/profile/";
    for (const char* start : {"", "replace_keeps_other_lines.dat", "duplicates.dat",
                              "new_key_empty_section_unended.dat", "bom.dat", "cr_only.dat",
                              "utf16le.dat", "utf16be.dat"}) {
        SCOPED_TRACE(start);
        const fs::path one = at("one.dat");
        const fs::path held = at("held.dat");
        for (const fs::path& f : {one, held}) {
            fs::remove(f);
            if (*start != '\0') fs::copy_file(data + start, f);
        }
        ProfileFileStore single;
        CountingFiles files;
        ProfileFileStore holding(windows1252(), files);
        holding.holdWrites();
        for (const auto& [section, key, value] : shutdownWrites()) {
            single.writeString(one.string(), section, key, value);
            holding.writeString(held.string(), section, key, value);
        }
        EXPECT_EQ(files.creates, 0) << "nothing written before the commit";
        holding.commitWrites(true);
        EXPECT_EQ(files.creates, 1);
        EXPECT_EQ(readFile(held), readFile(one));
        std::string out;
        EXPECT_EQ(holding.readString(held.string(), "Captions", "Chn_7", 1024, out), 8u);
        EXPECT_EQ(out, "Lüfter 7");
    }
}

// At the shutdown nothing runs on: a report then says what is lost, never "läuft weiter".
TEST_F(ProfileFileStoreTest, AFailureWhileEndingSaysThatTheSettingsAreLost) {
    writeFile(file(), "[General]\r\nPort=278\r\n");
    CutOffFiles cutOff;
    Reports reports;
    ProfileFileStore store(windows1252(), cutOff);
    store.reportTo(reports);
    store.holdWrites();
    for (const auto& [section, key, value] : shutdownWrites())
        store.writeString(file(), section, key, value);
    store.commitWrites(true);

    EXPECT_EQ(readFile(file()), "[General]\r\nPort=278\r\n");
    EXPECT_EQ(reports.lines,
              std::vector<std::string>{"Die Einstellungen konnten nicht in " + file() +
                                       " gespeichert werden; sie gehen verloren, und Kanalwerk "
                                       "wird beendet."});
}

// A file saved in CR-only line ends is one line to a reader that knows only LF: the shutdown
// then appended a second [General] and the stored port was lost.
TEST_F(ProfileFileStoreTest, ACrOnlyFileKeepsItsValuesAndItsLineEnds) {
    writeFile(file(), "[General]\rPort=278\rDefault=6\r[Captions]\rChn_0=Lampe\r");
    std::string out;
    EXPECT_EQ(read(file(), "General", "Port", out), 3u);
    EXPECT_EQ(out, "278");
    store_.holdWrites();
    for (const auto& [section, key, value] : shutdownWrites())
        store_.writeString(file(), section, key, value);
    store_.commitWrites(true);

    const std::string after = readFile(file());
    EXPECT_EQ(after.find('\n'), std::string::npos) << "CR line ends stay CR";
    EXPECT_EQ(after.find("[General]"), after.rfind("[General]")) << after;
    // Port is written with the value it had, Default is not written at all, and Chn_0 changes from
    // Lampe in its place.
    EXPECT_TRUE(
        after.starts_with("[General]\rPort=278\rDefault=6\r[Captions]\rChn_0=L\xFC"
                          "fter 0\r"))
        << after;
    // A new store has nothing cached, so this reads what is on disk.
    ProfileFileStore fresh;
    EXPECT_EQ(fresh.readString(file(), "General", "Default", 1024, out), 1u);
    EXPECT_EQ(out, "6");
}

// Builds the file bytes by hand, mark first and then two bytes per unit: ü, 00FC, becomes 00 FC in
// big-endian order and FC 00 in little-endian. Surrogates pass through unchecked, which the test
// below needs.
std::string utf16(std::u16string_view text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t u : text) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Notepad's "Unicode": read as such, written back as such, every other unit kept, also those
// that are no text (a surrogate without its partner, an odd last byte).
TEST_F(ProfileFileStoreTest, AUtf16FileStaysUtf16) {
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "BE" : "LE");
        const std::u16string before =
            u"; K\u00fcche \u2603 \U0001F4A1\r\n[General]\r\nPort=278\r\nX=\xD800!\r\n";
        writeFile(file(), utf16(before, bigEndian) + "\x01");
        const test::CyrillicCodePage cp1251;
        for (const LegacyCodePage* legacy :
             {&windows1252(), &static_cast<const LegacyCodePage&>(cp1251)}) {
            ProfileFileStore store(*legacy);
            std::string out;
            EXPECT_EQ(store.readString(file(), "General", "Port", 1024, out), 3u);
            EXPECT_EQ(out, "278");
        }
        store_.writeString(file(), "General", "Port", "3BC");
        store_.writeString(file(), "Captions", "Chn_0", "Lüfter ☃");
        const std::u16string after =
            u"; K\u00fcche \u2603 \U0001F4A1\r\n[General]\r\nPort=3BC\r\nX=\xD800!\r\n"
            u"[Captions]\r\nChn_0=L\u00fcfter \u2603\r\n";
        EXPECT_EQ(readFile(file()), utf16(after, bigEndian) + "\x01");
        ProfileFileStore fresh;
        std::string out;
        EXPECT_EQ(fresh.readString(file(), "Captions", "Chn_0", 1024, out), 8u);
        EXPECT_EQ(out, "Lüfter ☃");
    }
}

TEST_F(ProfileFileStoreTest, MissingFileAndReadOnlyFileAreNoFailure) {
    Reports reports;
    store_.reportTo(reports);
    std::string out;
    EXPECT_EQ(read(file(), "General", "Port", out), 0u);
    writeFile(at("ro.dat"), "[General]\r\nPort=378\r\n");
    fs::permissions(at("ro.dat"), fs::perms::owner_read);
    store_.writeString(at("ro.dat").string(), "General", "Port", "3BC");
    fs::permissions(at("ro.dat"), fs::perms::owner_all);

    // A missing file is simply no value, and a read-only one is left as it is; neither counts as
    // trouble, unlike the folder or the dangling link above.
    EXPECT_EQ(reports.lines, std::vector<std::string>{});
    EXPECT_EQ(readFile(at("ro.dat")), "[General]\r\nPort=378\r\n");
}

}  // namespace
}  // namespace kw
