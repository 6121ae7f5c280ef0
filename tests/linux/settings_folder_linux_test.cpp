// The portable settings-file probe against real Linux permissions, as an unprivileged user: a
// test run as root hands the question to a child that has dropped to nobody.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "main/settings/settings_location.hpp"
#include "platform/linux/settings_folder_linux.hpp"
#include "tests/support/files.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;

// Runs `probe` as a user who owns nothing here: as root in a forked child turned nobody,
// otherwise in place. Gives 1 for true, 0 for false, -1 when no such user can be had.
int asUnprivileged(const std::function<bool()>& probe, uid_t& uid) {
    // A run without root is already the unprivileged user, so the probe runs in this process;
    // `uid` goes back only for the failure message.
    if (geteuid() != 0) {
        uid = geteuid();
        return probe() ? 1 : 0;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return -1;
    uid = nobody->pw_uid;
    // Dropping from root with setuid cannot be undone, so a child does it. The parent stays root
    // and can still change modes and remove the scratch folder afterwards.
    const pid_t child = fork();
    if (child == 0) {
        // The user id goes last: setgroups and setgid need the privilege that setuid gives away.
        // Without clearing the supplementary groups the child would keep root's and could pass
        // group checks that nobody would fail.
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
            setuid(nobody->pw_uid) != 0)
            _exit(3);
        // The exit status is the only way back, so whatever the probe changes in memory is lost
        // with the child. _exit skips the exit handlers and static destructors copied from the
        // parent, and the child never returns into the test body.
        _exit(probe() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    // Only 0 and 1 are answers. The 3 of a child that could not drop its rights becomes -1, like a
    // failed fork or a child ended by a signal, so it is not taken for a "false".
    return WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : -1;
}

// Counts the direct entries only, subfolders as one each. The iterator throws if the folder cannot
// be read, which is why the locked folder keeps its read and execute bits.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(SettingsAccessLinux, AFolderTheUserMayNotWriteTakesNothing) {
    test::TempDir dir;
    // Reachable for the unprivileged user, writable by nobody but root.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    const fs::path locked = dir / "locked";
    const fs::path open = dir / "open";
    fs::create_directories(locked);
    fs::create_directories(open);
    // The preset has to be written before the folder loses its write bit, or a run without root
    // could not create it.
    test::writeFile(locked / "kanalwerk.dat", "[General]\r\nDefault=6\r\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
    // The file stays writable for its owner. In a run without root the prober is that owner, so
    // the expected 0 must come from the folder, not from the file's own mode.
    fs::permissions(locked / "kanalwerk.dat", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
    fs::permissions(open, fs::perms::all);

    FileSystemSettingsAccess access;
    uid_t uid = 0;
    const struct Case {
        fs::path file;
        int expected;
    } cases[] = {
        {locked / "kanalwerk.dat", 0},  // a preset the user can read, not replace
        {locked / "new.dat", 0},
        {open / "kanalwerk.dat", 1},
    };
    for (const Case& c : cases) {
        const int got = asUnprivileged([&] { return access.canWrite(c.file.string()); }, uid);
        // The mode goes back before GTEST_SKIP, because that macro returns from the test and the
        // restoring line at the end would not be reached.
        if (got < 0) {
            fs::permissions(locked, fs::perms::owner_all);
            GTEST_SKIP() << "no unprivileged user to probe as";
        }
        EXPECT_EQ(got, c.expected) << c.file << " as uid " << uid;
    }
    // The one entry is the preset itself, so a refused probe must not leave a file here either.
    EXPECT_EQ(entries(locked), 1u);
    EXPECT_EQ(entries(open), 0u) << "the probe leaves nothing behind";
    fs::permissions(locked, fs::perms::owner_all);  // so that the folder can be removed
}

// Sets variables for one test and puts the old values back.
class Environment {
public:
    void set(const char* name, const char* value) {
        // Only the first call for a name stores the old value, so setting it twice still restores
        // the original. An empty optional records that the variable was not set, which the
        // destructor turns into unsetenv. The destructor may call this while walking the map, as
        // each name is already in it and nothing is inserted.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (const auto& [name, value] : saved_)
            set(name.c_str(), value ? value->c_str() : nullptr);
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(SettingsAccessLinux, TheUsersFolderIsTheAccountsOwn) {
    test::TempDir dir;
    const passwd* me = getpwuid(geteuid());
    ASSERT_NE(me, nullptr);
    // Copied at once: getpwuid may return static storage that the getpwnam call below overwrites.
    const std::string database = std::string(me->pw_dir) + "/.config/kanalwerk";
    const std::string mine = (dir / "mine").string();
    const std::string theirs = (dir / "theirs").string();
    fs::create_directories(mine);
    fs::create_directories(theirs);
    const passwd* nobody = getpwnam("nobody");
    // Only root can give a folder to another account, so the cases marked `needsOther` run just
    // when the test is root and nobody exists.
    const bool other = geteuid() == 0 && nobody;
    if (other) {
        ASSERT_EQ(chown(theirs.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    struct Case {
        const char* what;
        std::optional<std::string> home;
        std::optional<std::string> xdg;
        std::string expected;
        bool needsOther;
    };
    // The folders `mine/conf`, `theirs/conf` and `theirs/a/b` are never created. The first is
    // expected to be accepted and the others refused, so a path that does not exist yet has to be
    // judged by the existing folder above it.
    const Case cases[] = {
        {"HOME of its own", mine, std::nullopt, mine + "/.config/kanalwerk", false},
        {"XDG_CONFIG_HOME of its own", mine, mine + "/conf", mine + "/conf/kanalwerk", false},
        {"no HOME: the account database", std::nullopt, std::nullopt, database, false},
        {"a HOME that is not there", "/nonexistent/anna", std::nullopt, database, false},
        {"a relative HOME", "anna", std::nullopt, database, false},
        {"another account's HOME (su without -)", theirs, std::nullopt, database, true},
        {"another account's XDG_CONFIG_HOME", mine, theirs + "/conf", mine + "/.config/kanalwerk",
         true},
        {"another's, made later", mine, theirs + "/a/b", mine + "/.config/kanalwerk", true},
    };
    for (const Case& c : cases) {
        if (c.needsOther && !other) continue;
        SCOPED_TRACE(c.what);
        // Made anew in each pass, so its destructor restores both variables before the next case
        // sets its own.
        Environment env;
        env.set("HOME", c.home ? c.home->c_str() : nullptr);
        env.set("XDG_CONFIG_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        EXPECT_EQ(userSettingsFolderLinux(), c.expected);
    }
}

TEST(SettingsAccessLinux, TheSystemPresetsFromXdgConfigDirs) {
    Environment env;
    env.set("XDG_CONFIG_DIRS", nullptr);
    EXPECT_EQ(presetFilesLinux(), std::vector<std::string>{"/etc/xdg/kanalwerk/kanalwerk.dat"});
    env.set("XDG_CONFIG_DIRS", "/srv/a:/srv/b");
    EXPECT_EQ(presetFilesLinux(), (std::vector<std::string>{"/srv/a/kanalwerk/kanalwerk.dat",
                                                            "/srv/b/kanalwerk/kanalwerk.dat"}));
}

TEST(SettingsAccessLinux, AnInstalledCopyByItsFolderOrThePackagesMark) {
    test::TempDir dir;
    const fs::path bin = dir / "usr" / "bin";
    fs::create_directories(bin);
    EXPECT_FALSE(installedProgramLinux(bin.string())) << "an unpacked copy without the mark";
    // The mark is looked for relative to the program's folder: for `usr/bin` it is
    // `usr/share/kanalwerk/installed`. The empty folder has to be removed again before a file can
    // take its name.
    fs::create_directories(dir / "usr" / "share" / "kanalwerk" / "installed");
    EXPECT_FALSE(installedProgramLinux(bin.string())) << "a folder of that name is no mark";
    fs::remove(dir / "usr" / "share" / "kanalwerk" / "installed");
    test::writeFile(dir / "usr" / "share" / "kanalwerk" / "installed", "");
    EXPECT_TRUE(installedProgramLinux(bin.string()));
    // This path counts by itself, whether or not the machine running the test has the mark.
    EXPECT_TRUE(installedProgramLinux("/usr/bin"));
    EXPECT_FALSE(installedProgramLinux((dir / "kanalwerk").string()));
}

}  // namespace
}  // namespace kw
