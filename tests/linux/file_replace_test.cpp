/*
 * Checks how a settings write reaches the disk on Linux: the new content goes into a temporary
 * file beside the old one, is synced, takes the name by a rename, and then the folder is synced.
 * The fixture gives the store a replacer whose sync step is overridden, so a test's write runs
 * through the real steps while the state of the disk is recorded at each sync. An errno set in
 * that replacer makes the sync of a file or of the folder fail without a faulty disk. settingsFile
 * has to be set before the first write, since each sync reads it and lists its folder.
 */
#include "platform/linux/file_replace_linux.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "main/settings/profile_file.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// Sees every fsync: what it synced, and what the settings file and the folder held just then.
class WatchedReplace : public LinuxFileReplace {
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
    // A descriptor carries no name, so the link under /proc/self/fd gives the path behind it. The
    // record is made before an error is injected, so a failed sync counts in syncs too. With
    // failFile = EIO the base is not called and EIO goes back; 0 means success.
    int sync(int fd) override {
        const fs::path what = fs::read_symlink("/proc/self/fd/" + std::to_string(fd));
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(settingsFile.parent_path()))
            names.insert(e.path().filename().string());
        const std::string synced = fs::is_regular_file(what) ? test::readFile(what) : "";
        syncs.push_back({what, synced, test::readFile(settingsFile), names});
        const int err = fs::is_directory(what) ? failFolder : failFile;
        return err != 0 ? err : LinuxFileReplace::sync(fd);
    }
};

class FileReplaceTest : public testing::Test {
protected:
    void SetUp() override {
        // Canonical because /proc gives resolved paths; below a linked temp folder the comparisons
        // with parent_path() would otherwise fail.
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
    // Stands before store: members are built in the order of declaration, and store's initializer
    // uses it.
    WatchedReplace files;
    ProfileFileStore store{ProfileText::Cp1252OrUtf8, files};
};

TEST_F(FileReplaceTest, TheNewContentIsSyncedBeforeTheRenameAndTheFolderAfterIt) {
    store.writeString(file(), "General", "Port", "3BC");

    const std::string updated = "[General]\r\nPort=3BC\r\n";
    EXPECT_EQ(test::readFile(file()), updated);
    ASSERT_EQ(files.syncs.size(), 2u);
    // First the temporary file, while the old file still stands.
    EXPECT_EQ(files.syncs[0].what, file() + ".tmp");
    EXPECT_EQ(files.syncs[0].synced, updated);
    EXPECT_EQ(files.syncs[0].fileThen, "[General]\r\nPort=378\r\n");
    EXPECT_EQ(files.syncs[0].folderThen,
              (std::set<std::string>{"kanalwerk.dat", "kanalwerk.dat.tmp"}));
    // Then the folder, once the new file has taken the name.
    EXPECT_EQ(files.syncs[1].what, files.settingsFile.parent_path());
    EXPECT_EQ(files.syncs[1].fileThen, updated);
    EXPECT_EQ(files.syncs[1].folderThen, std::set<std::string>{"kanalwerk.dat"});
    EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(FileReplaceTest, AFileThatCannotBeSyncedDoesNotReplaceTheOld) {
    for (const int err : {EIO, ENOSPC, EDQUOT}) {
        // syncs gathers over the whole test; without the clear below, the second errno would find
        // 2 entries instead of 1.
        files.failFile = err;
        files.syncs.clear();
        store.writeString(file(), "General", "Port", "3BC");
        EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=378\r\n") << err;
        EXPECT_EQ(files.syncs.size(), 1u) << "no rename, no folder sync";
        EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"}) << "no temporary file left";
    }
}

TEST_F(FileReplaceTest, AFolderThatCannotBeSyncedStillHasTheNewFile) {
    // The rename is done before the folder is synced, so this error comes too late to bring 378
    // back.
    files.failFolder = EIO;
    store.writeString(file(), "General", "Port", "3BC");
    EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=3BC\r\n");
    EXPECT_EQ(names(), std::set<std::string>{"kanalwerk.dat"});
}

TEST_F(FileReplaceTest, TheStepsReportWhatTheyCouldNotDo) {
    LinuxFileReplace real;
    EXPECT_FALSE(real.writeFile(dir / "missing" / "x.tmp", "data"));
    EXPECT_FALSE(real.replace(dir / "nothing.tmp", file()));
    EXPECT_EQ(test::readFile(file()), "[General]\r\nPort=378\r\n");

    EXPECT_TRUE(real.writeFile(dir / "new.tmp", std::string(100000, 'x')));
    EXPECT_EQ(test::readFile(dir / "new.tmp"), std::string(100000, 'x'));
    // 100000 bytes are followed by 5 in the same file; a write that did not cut the old content
    // would leave 99995 x after "short".
    EXPECT_TRUE(real.writeFile(dir / "new.tmp", "short"));
    EXPECT_EQ(test::readFile(dir / "new.tmp"), "short") << "the whole content, nothing left over";
    EXPECT_TRUE(real.replace(dir / "new.tmp", file()));
    EXPECT_EQ(test::readFile(file()), "short");
    EXPECT_FALSE(fs::exists(dir / "new.tmp"));
}

}  // namespace
}  // namespace kw
