/*
 * Exercises LinuxInstance, which tells whether another instance already holds the lock file in a
 * folder. The cases run from two holders in one process to a forked holder that is killed and a
 * started program that outlives its holder. Others cover folders and lock files that must be
 * turned down, the creation of a missing folder and the choice of the default one. Each holder
 * keeps its lock only while it lives, so the scope of the objects and the order of the questions
 * decide the expected answers.
 */
#include "platform/linux/instance_linux.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/linux/process_linux.hpp"
#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// A private folder of this test only, so that a real Kanalwerk of the same user is not disturbed.
class LinuxInstanceTest : public testing::Test {
protected:
    // A folder open to others yields no lock, so with looser permissions the tests that expect a
    // second holder to be noticed would fail.
    void SetUp() override { chmod(folder().c_str(), 0700); }
    std::string folder() const { return dir_.path().string(); }

    test::TempDir dir_{"kw-instance"};
};

TEST_F(LinuxInstanceTest, SecondHolderOfTheLockSeesTheFirst) {
    LinuxInstance first(folder());
    LinuxInstance second(folder());
    LinuxInstance other(folder(), "other.lock");
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
    EXPECT_FALSE(other.anotherInstanceRuns());
    // Asked again, the answers hold: the first keeps the lock, the second never gets it.
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
}

TEST_F(LinuxInstanceTest, LockOfAnotherProcessCountsUntilItDies) {
    // The pipe carries the child's answer and also orders the two processes: the read below
    // returns only once the child has asked for the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinuxInstance holder(folder());
        const char answer = holder.anotherInstanceRuns() ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        // Keeps holder alive until the kill; _exit would end the child without running the
        // destructors or exit handlers it copied from the test.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies early makes the read return 0 instead
    // of blocking forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'n');
    EXPECT_TRUE(LinuxInstance(folder()).anotherInstanceRuns());

    kill(child, SIGKILL);
    // Waiting makes sure the child is gone, and its descriptors closed, before the lock is tried
    // again.
    waitpid(child, nullptr, 0);
    // The file stays behind; only the lock on it counted.
    EXPECT_TRUE(fs::exists(dir_ / "kanalwerk.lock"));
    EXPECT_FALSE(LinuxInstance(folder()).anotherInstanceRuns());
}

TEST_F(LinuxInstanceTest, StartedProgramDoesNotKeepTheLock) {
    // The companion outlives the main program; a lock it inherited would make the restarted
    // main program believe it is the second.
    test::TempDir out;
    const auto pidFile = out / "pid";
    {
        // The block ends the holder's life before the check below, so only a descriptor inherited
        // by the started program could still hold the lock.
        LinuxInstance holder(folder());
        ASSERT_FALSE(holder.anotherInstanceRuns());
        // The shell gets the pid file's path as $0. The rename makes the file appear only when
        // complete, and exec lets sleep keep the pid that was written.
        ASSERT_TRUE(LinuxProcess().startProgram(
            "/bin/sh -c \"echo $$ > $0.tmp && mv $0.tmp $0 && exec sleep 30\" " + pidFile.string(),
            kShowMinimized));
        ASSERT_TRUE(test::waitFor([&] { return fs::exists(pidFile); }));
    }
    const pid_t child = std::stoi(test::readFile(pidFile));
    EXPECT_EQ(kill(child, 0), 0) << "the started program is still running";
    EXPECT_FALSE(LinuxInstance(folder()).anotherInstanceRuns());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Where another account could put the lock file first, or take it away, no lock is taken: the
// program runs rather than being kept from starting by someone else.
TEST_F(LinuxInstanceTest, FolderThatOthersCanReachIsNotUsed) {
    struct Case {
        const char* name;
        std::string folder;
    };
    fs::create_directory(dir_ / "open");
    // Set explicitly, because the mode from create_directory depends on the umask.
    chmod((dir_ / "open").c_str(), 0755);
    fs::create_directory(dir_ / "group");
    chmod((dir_ / "group").c_str(), 0770);
    fs::create_directory(dir_ / "private");
    chmod((dir_ / "private").c_str(), 0700);
    // The target alone would be acceptable, so a refusal here is due to the link.
    fs::create_directory_symlink(dir_ / "private", dir_ / "link");
    test::writeFile(dir_ / "file", "");
    std::vector<Case> cases = {
        {"readable by others", (dir_ / "open").string()},
        {"writable by the group", (dir_ / "group").string()},
        {"link to a private folder", (dir_ / "link").string()},
        {"a file", (dir_ / "file").string()},
        {"relative path", "kw-relative-instance"},
        {"empty", ""},
    };
    const passwd* nobody = getpwnam("nobody");
    // Only root can give a folder away; for other users this case is left out.
    if (geteuid() == 0 && nobody) {
        fs::create_directory(dir_ / "foreign");
        chmod((dir_ / "foreign").c_str(), 0700);
        ASSERT_EQ(chown((dir_ / "foreign").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        cases.push_back({"owned by another account", (dir_ / "foreign").string()});
    }
    for (const Case& c : cases) {
        LinuxInstance first(c.folder);
        LinuxInstance second(c.folder);
        EXPECT_FALSE(first.anotherInstanceRuns()) << c.name;
        // Had the first taken a lock, the second would answer true.
        EXPECT_FALSE(second.anotherInstanceRuns()) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(c.folder) / "kanalwerk.lock")) << c.name;
    }
    EXPECT_FALSE(fs::exists("kw-relative-instance"));
    EXPECT_TRUE(fs::is_empty(dir_ / "private")) << "nothing went through the link";
}

TEST_F(LinuxInstanceTest, LockFileThatIsALinkIsNotFollowed) {
    test::writeFile(dir_ / "target", "keep");
    fs::create_symlink(dir_ / "target", dir_ / "kanalwerk.lock");
    LinuxInstance first(folder());
    LinuxInstance second(folder());
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_FALSE(second.anotherInstanceRuns());
    // Unchanged content shows that the target was neither truncated nor written through the link.
    EXPECT_EQ(test::readFile(dir_ / "target"), "keep");
}

TEST_F(LinuxInstanceTest, MissingFallbackFolderIsMadePrivate) {
    const fs::path made = dir_ / "made";
    LinuxInstance first(made.string());
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(LinuxInstance(made.string()).anotherInstanceRuns());
    EXPECT_EQ(fs::status(made).permissions(), fs::perms::owner_all);
}

TEST_F(LinuxInstanceTest, DefaultFolderIsTheRuntimeFolderOnlyWhenItIsPrivate) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv calls below may invalidate the pointer from getenv.
    const std::string restore = saved ? saved : "";
    // For uid 1000 this is /kanalwerk-1000; only the ending is compared, so the parent folder
    // stays open.
    const std::string fallback = "/kanalwerk-" + std::to_string(getuid());
    fs::create_directory(dir_ / "open");
    chmod((dir_ / "open").c_str(), 0755);

    setenv("XDG_RUNTIME_DIR", folder().c_str(), 1);
    EXPECT_EQ(LinuxInstance::defaultFolder(), folder());
    setenv("XDG_RUNTIME_DIR", (dir_ / "open").c_str(), 1);
    EXPECT_TRUE(LinuxInstance::defaultFolder().ends_with(fallback));
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_TRUE(LinuxInstance::defaultFolder().ends_with(fallback));

    // A variable that was unset at the start stays so after the unsetenv above.
    if (saved) setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

}  // namespace
}  // namespace kw
