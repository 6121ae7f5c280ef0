#include "platform/linux/file_replace_linux.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "main/settings/profile_file.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// Sees every fsync: what it synced, and what the settings file and the folder held just then.
class WatchedReplace : public FileReplaceLinux {
public:
    struct Sync {
        fs::path what;
        std::string synced;                // the content of what was synced, for a file
        std::string fileThen;              // the settings file's content at that moment
        std::set<std::string> folderThen;  // the folder's names at that moment
    };
    fs::path settingsFile;
    int failFile = 0;    // errno for the sync of a file
    int failFolder = 0;  // errno for the sync of the folder
    std::vector<Sync> syncs;

protected:
    int sync(int fd) override {
        const fs::path what = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(settingsFile.parent_path()))
            names.insert(e.path().filename().string());
        const std::string synced = fs::is_regular_file(what) ? test::readFile(what) : "";
        syncs.push_back({what, synced, test::readFile(settingsFile), names});
        const int err = fs::is_directory(what) ? failFolder : failFile;
        return err != 0 ? err : FileReplaceLinux::sync(fd);
    }
};

class FileReplaceTest : public testing::Test {
protected:
    void SetUp() override {
        files.settingsFile = fs::canonical(dir.path()) / "kanalwerk.dat";
        test::writeFile(files.settingsFile, "[General]\r\nPort=378\r\n");
    }
    std::string file() const { return files.settingsFile.string(); }
    std::set<std::string> names() const {
        std::set<std::string> n;
        for (const auto& e : fs::directory_iterator(dir.path()))
            n.insert(e.path().filename());
        return n;
    }

    test::TempDir dir{"kw-replace"};
    WatchedReplace files;
    ProfileFileStore store{windows1252(), files};
};

TEST_F(FileReplaceTest, TheNewContentIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    store.writeString(file(), "General", "Port", "3BC");

    const std::string updated = "[General]\r\nPort=3BC\r\n";
    EXPECT_EQ(test::readFile(file()), updated);
    ASSERT_EQ(files.syncs.size(), 2u);
    // First the temporary file, while the old file still stands.
    const std::string temp = files.syncs[0].what.filename().string();
    EXPECT_TRUE(temp.starts_with("kanalwerk.dat.") && temp.ends_with(".tmp")) << temp;
    EXPECT_EQ(files.syncs[0].what.parent_path(), files.settingsFile.parent_path());
    EXPECT_EQ(files.syncs[0].synced, updated);
    EXPECT_EQ(files.syncs[0].fileThen, "[General]\r\nPort=378\r\n");
    EXPECT_EQ(files.syncs[0].folderThen, (std::set<std::string>{"kanalwerk.dat", temp}));
    // Then the folder, once the new file has taken the name.
    EXPECT_EQ(files.syncs[1].what, files.settingsFile.parent_path());
    EXPECT_EQ(files.syncs[1].fileThen, updated);
    EXPECT_EQ(files.syncs[1].folderThen, std::set<std::string>{"kanalwerk.dat"});
    EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(FileReplaceTest, AFileThatCannotBeSyncedDoesNotReplaceTheOld) {
    for (const int err : {EIO, ENOSPC, EDQUOT}) {
        files.failFile = err;
        files.syncs.clear();
        store.writeString(file(), "General", "Port", "3BC");
        EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=378\r\n") << err;
        EXPECT_EQ(files.syncs.size(), 1u) << "no rename, no folder sync";
        EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"}) << "no temporary file left";
    }
}

TEST_F(FileReplaceTest, AFolderThatCannotBeSyncedStillHasTheNewFile) {
    files.failFolder = EIO;
    store.writeString(file(), "General", "Port", "3BC");
    EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"});
}

// The new file is made where nothing is: never over a leftover, never through a link, and
// private until it has the old file's mode.
TEST_F(FileReplaceTest, TheNewFileIsMadeExclusivelyAndPrivately) {
    FileReplaceLinux real;
    EXPECT_EQ(real.createFile(dir / "missing" / "x.tmp", "data", nullptr),
              FileReplaceService::Created::Failed);
    test::writeFile(dir / "leftover.tmp", "someone's");
    fs::permissions(dir / "leftover.tmp", fs::perms::all);
    EXPECT_EQ(real.createFile(dir / "leftover.tmp", "data", nullptr),
              FileReplaceService::Created::Exists);
    EXPECT_EQ(test::readFile(dir / "leftover.tmp"), "someone's");
    test::writeFile(dir / "notes.txt", "the user's notes");
    fs::create_symlink(dir / "notes.txt", dir / "link.tmp");
    fs::create_symlink(dir / "nothing", dir / "dangling.tmp");
    for (const char* link : {"link.tmp", "dangling.tmp"}) {
        EXPECT_EQ(real.createFile(dir / link, "data", nullptr), FileReplaceService::Created::Exists)
            << link;
    }
    EXPECT_EQ(test::readFile(dir / "notes.txt"), "the user's notes");
    EXPECT_FALSE(fs::exists(dir / "nothing"));

    EXPECT_EQ(real.createFile(dir / "new.tmp", std::string(100000, 'x'), nullptr),
              FileReplaceService::Created::Done);
    EXPECT_EQ(test::readFile(dir / "new.tmp"), std::string(100000, 'x'));
    EXPECT_EQ(fs::status(dir / "new.tmp").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    FileState like = real.entry(file()).state;
    like.mode = 0640;
    EXPECT_EQ(real.createFile(dir / "like.tmp", "short", &like), FileReplaceService::Created::Done);
    EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "like.tmp").permissions()), 0640u);

    EXPECT_FALSE(real.replace(dir / "nothing.tmp", file()));
    EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=378\r\n");
    EXPECT_TRUE(real.replace(dir / "like.tmp", file()));
    EXPECT_EQ(test::readFile(file()), "short");
}

// What the store decides from: the kind of name, whose it is, and the file's identity.
TEST_F(FileReplaceTest, TheEntryTellsLinksFilesAndTheirOwners) {
    FileReplaceLinux real;
    fs::create_symlink(file(), dir / "own.lnk");
    const FileEntry own = real.entry(dir / "own.lnk");
    EXPECT_EQ(own.kind, FileEntry::Kind::Link);
    EXPECT_FALSE(own.foreign);
    EXPECT_EQ(real.entry(dir / "gone").kind, FileEntry::Kind::Missing);
    EXPECT_EQ(real.entry(dir.path()).kind, FileEntry::Kind::Other);
    const FileEntry before = real.entry(file());
    EXPECT_EQ(before.kind, FileEntry::Kind::File);
    std::string data;
    FileState state;
    EXPECT_EQ(real.readFile(file(), 1024, data, state), FileReplaceService::Read::Done);
    EXPECT_EQ(state, before.state);
    EXPECT_EQ(data, "[General]\r\nPort=378\r\n");
    EXPECT_EQ(real.readFile(file(), 4, data, state), FileReplaceService::Read::TooLarge);
    EXPECT_EQ(real.readFile(dir / "own.lnk", 1024, data, state), FileReplaceService::Read::Failed)
        << "the read does not go through a link at the name";
    if (::geteuid() == 0) {
        ASSERT_EQ(::lchown((dir / "own.lnk").c_str(), 65534, 65534), 0);
        EXPECT_TRUE(real.entry(dir / "own.lnk").foreign);
    }
}

class Reports : public ReportService {
public:
    std::vector<std::string> lines;
    void report(const std::string& message) override { lines.push_back(message); }
};

constexpr uid_t kNobody = 65534;

// The shared program folder: another account's link at the settings file leads to a file of the
// user's choosing (his ~/.bashrc); nothing of it is read and nothing written into it. The user's
// own link still leads where he pointed it, and so does one through which the system (root)
// keeps the file elsewhere.
TEST_F(FileReplaceTest, ALinkOfAnotherAccountIsNeitherReadNorWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "another account's link needs root to make";
    const fs::path bashrc = dir / "bashrc";
    test::writeFile(bashrc, "[General]\r\nPort=CF9\r\n");
    const fs::path own = dir / "own.lnk";
    fs::create_symlink(bashrc, own);
    struct Case {
        const char* name;
        fs::path link;
    };
    fs::remove(file());
    fs::create_symlink(bashrc, file());
    ASSERT_EQ(::lchown(file().c_str(), kNobody, kNobody), 0);
    const fs::path chain = dir / "chain.dat";
    fs::create_symlink(file(), chain);  // the user's own link to the other account's
    for (const Case& c : {Case{"at the file", file()}, Case{"behind the user's own", chain}}) {
        SCOPED_TRACE(c.name);
        Reports reports;
        ProfileFileStore foreign(windows1252(), files);
        foreign.reportTo(reports);
        std::string out;
        EXPECT_EQ(foreign.readString(c.link.string(), "General", "Port", 1024, out), 0u);
        foreign.holdWrites();
        foreign.writeString(c.link.string(), "Captions", "Chn_0", "$(rm -rf ~)");
        foreign.commitWrites(true);
        EXPECT_EQ(test::readFile(bashrc), "[General]\r\nPort=CF9\r\n");
        EXPECT_TRUE(fs::is_symlink(c.link));
        ASSERT_EQ(reports.lines.size(), 1u) << testing::PrintToString(reports.lines);
        EXPECT_EQ(reports.lines[0],
                  "Die Einstellungsdatei " + c.link.string() +
                      " ist ein Verweis eines anderen Benutzerkontos; Kanalwerk folgt ihm nicht, "
                      "läuft mit den Vorgaben weiter und speichert nichts.");
    }
    // Root's link and the user's: followed as before.
    ASSERT_EQ(::lchown(file().c_str(), 0, 0), 0);
    store.writeString(own.string(), "General", "Port", "278");
    EXPECT_EQ(test::readFile(bashrc), "[General]\r\nPort=278\r\n");
    store.writeString(file(), "General", "Port", "3BC");
    EXPECT_EQ(test::readFile(bashrc), "[General]\r\nPort=3BC\r\n");
}

// One run as root must not take the file from its owner; the mode stays as the user set it.
TEST_F(FileReplaceTest, TheReplacementKeepsOwnerGroupAndMode) {
    struct Case {
        uid_t owner;
        gid_t group;
        fs::perms mode;
    };
    const bool root = ::geteuid() == 0;
    const fs::perms rw = fs::perms::owner_read | fs::perms::owner_write;
    for (const Case& c : {Case{1000, 1000, rw}, Case{1001, 100, rw | fs::perms::group_read},
                          Case{0, 0, fs::perms::owner_all | fs::perms::others_read}}) {
        if (!root && c.owner != ::geteuid()) continue;
        SCOPED_TRACE(c.owner);
        test::writeFile(file(), "[General]\r\nPort=278\r\n");
        if (root) {
            ASSERT_EQ(::chown(file().c_str(), c.owner, c.group), 0);
        }
        fs::permissions(file(), c.mode);
        store.writeString(file(), "Captions", "Chn_0", "Pumpe");
        struct stat st {};
        ASSERT_EQ(::stat(file().c_str(), &st), 0);
        EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=278\r\n[Captions]\r\nChn_0=Pumpe\r\n");
        if (root) {
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, c.group);
        }
        EXPECT_EQ(fs::status(file()).permissions(), c.mode);
        EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"});
    }
}

// Another file in the place of the one read (an editor saving through a rename) is read anew even
// when its size and time are those of the old one.
TEST_F(FileReplaceTest, AnotherFileAtTheNameIsReadAnew) {
    std::string out;
    store.readString(file(), "General", "Port", 1024, out);
    EXPECT_EQ(out, "378");
    const auto time = fs::last_write_time(file());
    test::writeFile(dir / "edited", "[General]\r\nPort=278\r\n");
    fs::last_write_time(dir / "edited", time);
    fs::rename(dir / "edited", file());
    store.readString(file(), "General", "Port", 1024, out);
    EXPECT_EQ(out, "278");
}

// Two instances ending at once (the lock of a single instance can be got round): each leaves a
// whole file, never a mix of the two or a torn tail.
TEST_F(FileReplaceTest, TwoShutdownsAtOnceEachLeaveAWholeFile) {
    const auto shutdown = [this](const std::string& name) {
        FileReplaceLinux real;
        ProfileFileStore own(windows1252(), real);
        own.holdWrites();
        for (int i = 0; i < 8; ++i) {
            own.writeString(file(), "Captions", "Chn_" + std::to_string(i), name);
            own.writeString(file(), "Blinker_1", "Chn_" + std::to_string(i), "0");
        }
        own.commitWrites(true);
    };
    const auto whole = [](const std::string& name) {
        std::string text = "[General]\r\nPort=378\r\n[Captions]\r\n";
        for (int i = 0; i < 8; ++i)
            text += "Chn_" + std::to_string(i) + "=" + name + "\r\n";
        text += "[Blinker_1]\r\n";
        for (int i = 0; i < 8; ++i)
            text += "Chn_" + std::to_string(i) + "=0\r\n";
        return text;
    };
    for (int round = 0; round < 20; ++round) {
        test::writeFile(file(), "[General]\r\nPort=378\r\n");
        std::thread a(shutdown, std::string(2000, 'a'));
        std::thread b(shutdown, std::string(3000, 'b'));
        a.join();
        b.join();
        const std::string left = test::readFile(file());
        EXPECT_TRUE(left == whole(std::string(2000, 'a')) || left == whole(std::string(3000, 'b')))
            << "round " << round << ": " << left.size() << " bytes";
        EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"}) << "round " << round;
    }
}

}  // namespace
}  // namespace kw
