// The portable settings-file probe against real Linux permissions, as an unprivileged user: a
// test run as root hands the question to a child that has dropped to nobody.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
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
    if (geteuid() != 0) {
        uid = geteuid();
        return probe() ? 1 : 0;
    }
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) return -1;
    uid = nobody->pw_uid;
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 ||
            setuid(nobody->pw_uid) != 0)
            _exit(3);
        _exit(probe() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status) <= 1 ? WEXITSTATUS(status) : -1;
}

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
    test::writeFile(locked / "kanalwerk.dat", "[General]\r\nDefault=6\r\n");
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec);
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
        if (got < 0) {
            fs::permissions(locked, fs::perms::owner_all);
            GTEST_SKIP() << "no unprivileged user to probe as";
        }
        EXPECT_EQ(got, c.expected) << c.file << " as uid " << uid;
    }
    EXPECT_EQ(entries(locked), 1u);
    EXPECT_EQ(entries(open), 0u) << "the probe leaves nothing behind";
    fs::permissions(locked, fs::perms::owner_all);  // so that the folder can be removed
}

TEST(SettingsAccessLinux, TheUsersFolderFromTheEnvironment) {
    const char* oldHome = std::getenv("HOME");
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const std::string home = oldHome ? oldHome : "";
    const std::string xdg = oldXdg ? oldXdg : "";
    setenv("HOME", "/home/anna", 1);
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(userSettingsFolderLinux(), "/home/anna/.config/kanalwerk");
    setenv("XDG_CONFIG_HOME", "/srv/anna", 1);
    EXPECT_EQ(userSettingsFolderLinux(), "/srv/anna/kanalwerk");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    const passwd* me = getpwuid(getuid());
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(userSettingsFolderLinux(), std::string(me->pw_dir) + "/.config/kanalwerk")
        << "without HOME, the home folder of the password database";
    if (oldHome) setenv("HOME", home.c_str(), 1);
    if (oldXdg) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
}

}  // namespace
}  // namespace kw
