/*
 * Checks the lock that tells a second start of the program from the first, and the choice of the
 * folder its file lies in. anotherInstanceRuns answers true while someone else holds the lock;
 * where the folder or the file cannot be used, it answers false and a line goes to the log.
 * Objects in one process, a forked child and a started program take turns as holders, in a
 * temporary folder that SetUp makes private first. folderFor gets its roots passed in, so its
 * rules are tried away from /run/user and the real home, while defaultFolder is asked for the real
 * account.
 */
#include "platform/linux/instance_linux.hpp"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>

#include "platform/linux/process_linux.hpp"
#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// A private folder of this test only, so that a real Kanalwerk of the same user is not disturbed.
class LinuxInstanceTest : public testing::Test {
protected:
    // A precondition of the lock tests: in a folder that others can reach no lock is taken, and
    // the second holder would answer false like the first.
    void SetUp() override { chmod(folder().c_str(), 0700); }
    std::string folder() const { return dir_.path().string(); }
    // Counts line ends over everything the objects of a test have logged since log was last
    // emptied.
    std::size_t linesSaid() const {
        const std::string text = log.str();
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    static constexpr char kName[] = "kanalwerk.lock";
    test::TempDir dir_{"kw-instance"};
    std::ostringstream log;
};

TEST_F(LinuxInstanceTest, SecondHolderOfTheLockSeesTheFirst) {
    // All three live in one process. A classic fcntl record lock belongs to the process and would
    // let the second through as well, so this test also rules out that kind of lock.
    InstanceLinux first(folder(), kName, log);
    InstanceLinux second(folder(), kName, log);
    InstanceLinux other(folder(), "other.lock", log);
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
    EXPECT_FALSE(other.anotherInstanceRuns());
    // Asked again, the answers hold: the first keeps the lock, the second never gets it.
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
}

TEST_F(LinuxInstanceTest, LockOfAnotherProcessCountsUntilItDies) {
    // The child answers through the pipe after it has asked for the lock, so the parent's read
    // waits until the lock is decided and no sleep is needed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLinux holder(folder(), kName, log);
        const char answer = holder.anotherInstanceRuns() ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        // Holds the lock until the signal comes. The child leaves by _exit so that it does not run
        // on into the parent's copy of the test run.
        pause();
        _exit(0);
    }
    // With the parent's write end closed, a child that dies without an answer makes the read
    // return 0 instead of blocking forever.
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'n');
    EXPECT_TRUE(InstanceLinux(folder(), kName, log).anotherInstanceRuns());

    // SIGKILL runs no destructor, so the kernel alone gives the lock back. The waitpid has to come
    // before the next question, as kill can return while the child still holds its descriptors.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The file stays behind; only the lock on it counted.
    EXPECT_TRUE(fs::exists(dir_ / "kanalwerk.lock"));
    EXPECT_FALSE(InstanceLinux(folder(), kName, log).anotherInstanceRuns());
}

TEST_F(LinuxInstanceTest, StartedProgramDoesNotKeepTheLock) {
    // The companion outlives the main program; a lock it inherited would make the restarted
    // main program believe it is the second.
    test::TempDir out;
    const auto pidFile = out / "pid";
    {
        // The scope ends the holder while the started program still runs; an inherited descriptor
        // would keep the lock past this block.
        InstanceLinux holder(folder(), kName, log);
        ASSERT_FALSE(holder.anotherInstanceRuns());
        // $0 is the path after the quoted script, and $$ is the shell's pid, which sleep keeps
        // through exec. The pid is written to a .tmp file and moved, so waitFor cannot see the
        // name before the number is complete.
        ASSERT_TRUE(ProcessLinux().startProgram(
            "/bin/sh -c \"echo $$ > $0.tmp && mv $0.tmp $0 && exec sleep 30\" " + pidFile.string(),
            kShowMinimized));
        ASSERT_TRUE(test::waitFor([&] { return fs::exists(pidFile); }));
    }
    const pid_t child = std::stoi(test::readFile(pidFile));
    // Signal 0 delivers nothing and only tests that the process exists. Without this check the
    // free lock below could simply mean that the program had ended.
    EXPECT_EQ(kill(child, 0), 0) << "the started program is still running";
    EXPECT_FALSE(InstanceLinux(folder(), kName, log).anotherInstanceRuns());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Where another account could put the lock file first, or take it away, no lock is taken: the
// program runs, saying so, rather than being kept from starting by someone else.
TEST_F(LinuxInstanceTest, FolderThatOthersCanReachIsNotUsed) {
    struct Case {
        const char* name;
        std::string folder;
    };
    fs::create_directory(dir_ / "open");
    // The mode of a new folder depends on the umask, so each is set explicitly afterwards.
    chmod((dir_ / "open").c_str(), 0755);
    fs::create_directory(dir_ / "group");
    chmod((dir_ / "group").c_str(), 0770);
    fs::create_directory(dir_ / "private");
    chmod((dir_ / "private").c_str(), 0700);
    // The target is a folder that would be accepted under its own name, which leaves the link as
    // the only reason to refuse it.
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
    // Giving a folder to another account needs root; without it this case is left out.
    if (geteuid() == 0 && nobody) {
        fs::create_directory(dir_ / "foreign");
        chmod((dir_ / "foreign").c_str(), 0700);
        ASSERT_EQ(chown((dir_ / "foreign").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        cases.push_back({"owned by another account", (dir_ / "foreign").string()});
    }
    for (const Case& c : cases) {
        // Emptied for each case, or the count of 2 below would grow to 4 with the second one.
        log.str("");
        InstanceLinux first(c.folder, kName, log);
        InstanceLinux second(c.folder, kName, log);
        EXPECT_FALSE(first.anotherInstanceRuns()) << c.name;
        // With a working lock the second would answer true here. The first is asked twice, yet two
        // objects give 2 lines, so the message comes once per object and not once per question.
        EXPECT_FALSE(second.anotherInstanceRuns()) << c.name;
        EXPECT_FALSE(first.anotherInstanceRuns()) << c.name;
        EXPECT_FALSE(fs::exists(fs::path(c.folder) / "kanalwerk.lock")) << c.name;
        // Never silently: each start says once that it cannot tell.
        EXPECT_EQ(linesSaid(), 2U) << c.name << ": " << log.str();
        EXPECT_TRUE(log.str().starts_with("kanalwerk: keine Sperre gegen einen zweiten Start"))
            << c.name << ": " << log.str();
    }
    EXPECT_FALSE(fs::exists("kw-relative-instance"));
    EXPECT_TRUE(fs::is_empty(dir_ / "private")) << "nothing went through the link";
}

TEST_F(LinuxInstanceTest, LockFileThatIsALinkIsNotFollowed) {
    test::writeFile(dir_ / "target", "keep");
    // The target exists and could be opened, so following the link would give a working lock: the
    // second would answer true and nothing would be logged.
    fs::create_symlink(dir_ / "target", dir_ / "kanalwerk.lock");
    InstanceLinux first(folder(), kName, log);
    InstanceLinux second(folder(), kName, log);
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_FALSE(second.anotherInstanceRuns());
    EXPECT_EQ(test::readFile(dir_ / "target"), "keep");
    EXPECT_EQ(linesSaid(), 2U) << log.str();
}

// The folder follows from the account alone: its runtime folder when logind made it and it is
// still private, else one of its own in its home. Roots are injected: `run` stands for /run/user.
TEST_F(LinuxInstanceTest, FolderFollowsFromTheAccount) {
    const uid_t uid = getuid();
    const passwd* nobody = getpwnam("nobody");
    const bool asRoot = geteuid() == 0 && nobody;
    const auto own = [&](const fs::path& path, uid_t owner) {
        // lchown changes the name itself and not what a link leads to; the group -1 leaves the
        // group as it is.
        ASSERT_EQ(lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0);
    };
    struct Case {
        const char* name;
        // Called once the empty run and home folders of the case exist, to put into them what the
        // case is about.
        std::function<void(const fs::path& run, const fs::path& home)> make;
        const char* expected;  // "run", "home" or "" for no safe folder
        bool needsRoot = false;
    };
    const std::string me = std::to_string(uid);
    // The order of choice is the runtime folder, then .kanalwerk in the home. An unfit runtime
    // folder is passed over, but an unfit .kanalwerk ends the search with an empty result; it is
    // neither repaired nor replaced by a third place.
    const std::vector<Case> cases = {
        {"the runtime folder",
         [&](auto& run, auto&) {
             fs::create_directory(run / me);
             chmod((run / me).c_str(), 0700);
         },
         "run"},
        {"no runtime folder", [](auto&, auto&) {}, "home"},
        {"the runtime folder open to others",
         [&](auto& run, auto&) {
             fs::create_directory(run / me);
             chmod((run / me).c_str(), 0755);
         },
         "home"},
        {"the runtime folder a link to a private one",
         [&](auto& run, auto& home) {
             fs::create_directory(home / "private");
             chmod((home / "private").c_str(), 0700);
             fs::create_directory_symlink(home / "private", run / me);
         },
         "home"},
        {"the runtime folder another account's",
         [&](auto& run, auto&) {
             fs::create_directory(run / me);
             chmod((run / me).c_str(), 0700);
             own(run / me, nobody->pw_uid);
         },
         "home", true},
        {"the home folder made before, private",
         [&](auto&, auto& home) {
             fs::create_directory(home / ".kanalwerk");
             chmod((home / ".kanalwerk").c_str(), 0700);
         },
         "home"},
        {"the home folder open to others",
         [&](auto&, auto& home) {
             fs::create_directory(home / ".kanalwerk");
             chmod((home / ".kanalwerk").c_str(), 0777);
         },
         ""},
        {"the home folder a link",
         [&](auto&, auto& home) {
             fs::create_directory(home / "elsewhere");
             chmod((home / "elsewhere").c_str(), 0700);
             fs::create_directory_symlink(home / "elsewhere", home / ".kanalwerk");
         },
         ""},
        {"the home folder made first by another account",
         [&](auto&, auto& home) {
             fs::create_directory(home / ".kanalwerk");
             chmod((home / ".kanalwerk").c_str(), 0700);
             own(home / ".kanalwerk", nobody->pw_uid);
         },
         "", true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && !asRoot) continue;
        SCOPED_TRACE(c.name);
        // The distance from the start of the vector is the index, so the first case works below
        // "0" and no case meets the folders of another. This needs c to be a reference into cases,
        // not a copy.
        const fs::path base = dir_ / std::to_string(&c - cases.data());
        const fs::path run = base / "run";
        const fs::path home = base / "home";
        fs::create_directories(run);
        fs::create_directories(home);
        c.make(run, home);
        std::string why;
        const std::string found = InstanceLinux::folderFor(uid, run.string(), home.string(), why);
        const std::string expected = std::string(c.expected) == "run" ? (run / me).string()
                                     : std::string(c.expected) == "home"
                                         ? (home / ".kanalwerk").string()
                                         : "";
        EXPECT_EQ(found, expected);
        if (expected.empty()) {
            // The reason names the runtime folder even where the home folder was the last to be
            // refused. When the home folder serves instead, as with a runtime folder of mode 0755,
            // why stays empty.
            EXPECT_NE(why.find((run / me).string()), std::string::npos) << why;
        } else {
            EXPECT_TRUE(isPrivateFolder(found, false)) << "made private";
            EXPECT_EQ(why, "");
        }
    }
    std::string why;
    // With no runtime folder, a home that is empty or not an absolute path gives no folder at all.
    EXPECT_EQ(InstanceLinux::folderFor(uid, (dir_ / "none").string(), "", why), "");
    EXPECT_NE(why.find("keinen Home-Ordner"), std::string::npos) << why;
    EXPECT_EQ(InstanceLinux::folderFor(uid, (dir_ / "none").string(), "relative", why), "");
}

// Two logins of the user may name different runtime folders, or none: the lock stays one.
TEST_F(LinuxInstanceTest, DefaultFolderIgnoresTheEnvironment) {
    // The value is copied because a later setenv may invalidate getenv's pointer; nullopt keeps an
    // unset variable apart from an empty one.
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto runtime = saved("XDG_RUNTIME_DIR");
    const auto tmp = saved("TMPDIR");
    const auto home = saved("HOME");
    std::string why;
    const std::string plain = InstanceLinux::defaultFolder(why);
    setenv("XDG_RUNTIME_DIR", folder().c_str(), 1);  // private, and this user's
    setenv("TMPDIR", folder().c_str(), 1);
    // All three now name a folder fit for the lock, so a lookup through any of them would show as
    // a result other than plain.
    setenv("HOME", folder().c_str(), 1);
    EXPECT_EQ(InstanceLinux::defaultFolder(why), plain);
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("TMPDIR");
    unsetenv("HOME");
    EXPECT_EQ(InstanceLinux::defaultFolder(why), plain);
    EXPECT_FALSE(plain.starts_with(folder()));
    // Puts the environment back for the tests that follow in this process; a variable that was
    // unset before stays unset.
    for (const auto& [name, value] :
         {std::pair{"XDG_RUNTIME_DIR", runtime}, std::pair{"TMPDIR", tmp}, std::pair{"HOME", home}})
        if (value) setenv(name, value->c_str(), 1);
}

TEST_F(LinuxInstanceTest, WithoutASafeFolderItRunsAndSaysWhy) {
    // The empty folder is what folderFor returns when it finds none, so this is the start of a
    // program without a usable place for its lock.
    InstanceLinux first("", kName, log);
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_EQ(linesSaid(), 1U) << log.str();
}

}  // namespace
}  // namespace kw
