/*
 * Runs the code that starts, pauses and ends programs and that works out a program's own path and
 * arguments. The start tests launch real /bin/sh children that write what they were given into a
 * file in a temporary folder; the test polls until that file exists and compares its text. The
 * handover test starts children both through the wrapper and through the plain ProcessLinux
 * beneath it, so the two results can be set side by side.
 */
#include "platform/linux/process_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>

#include "platform/command_line.hpp"
#include "platform/linux/sleep_lock_handover_linux.hpp"
#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

using test::TempDir;

// A shell line that writes its arguments, one a line, into `out` once it has them all.
std::string reportingShell(const std::filesystem::path& out) {
    // The path follows the -c script and so becomes $0; the words after it are $1 onwards, which
    // "for a" walks. Writing to $0.tmp and renaming it means the file never exists half written,
    // and waitForFile may read it as soon as it appears.
    return "/bin/sh -c \"for a; do printf '%s\\n' \\\"$a\\\"; done > $0.tmp && mv $0.tmp $0\" " +
           out.string();
}

std::string waitForFile(const std::filesystem::path& file) {
    test::waitFor([&] { return std::filesystem::exists(file); });
    return test::readFile(file);
}

TEST(ProcessLinux, StartedProgramGetsItsArgumentsIntact) {
    struct Case {
        std::string tail;
        std::string expected;
    };
    const Case cases[] = {
        {R"(plain "with blank" "say \"hi\"" C:\dir\ "")",
         "plain\nwith blank\nsay \"hi\"\nC:\\dir\\\n\n"},
        {"\"tab\there\" \"trail\\\\\" -state:37", "tab\there\ntrail\\\n-state:37\n"},
        {"", ""},
    };
    TempDir dir;
    int n = 0;
    for (const auto& c : cases) {
        // A file for each case: waitForFile would take an earlier case's file for the answer.
        const auto out = dir / ("args" + std::to_string(n++));
        ASSERT_TRUE(ProcessLinux().startProgram(reportingShell(out) + " " + c.tail, kShowMinimized))
            << c.tail;
        EXPECT_EQ(waitForFile(out), c.expected) << c.tail;
    }
}

TEST(ProcessLinux, StartThatCannotHappenGivesFalse) {
    TempDir dir;
    test::writeFile(dir / "plain.txt", "not a program\n");
    test::writeFile(dir / "garbage", "\x7f\x01\x02 not a format\n");
    // With the executable bit set, only the unknown format is left to stop this start.
    chmod((dir / "garbage").c_str(), 0755);
    const std::string cases[] = {
        "",
        " \t ",
        "/nonexistent/kw/ruhewacht -state:5",
        "\"" + dir.path().string() + "\"",  // a folder
        (dir / "plain.txt").string(),       // no execute permission, even for root
        (dir / "garbage").string(),         // executable bit, no known format
        "sh -c true",                       // no search of PATH
    };
    for (const auto& line : cases)
        EXPECT_FALSE(ProcessLinux().startProgram(line, kShowMinimized)) << "[" << line << "]";
}

// The child says which descriptor it was handed, what it is, and whether `probe` is open.
std::string handoverShell(const std::filesystem::path& out, int probe) {
    // Prints three lines: the variable or "none", the link target of that descriptor or "-", and
    // open or closed for `probe`. $$ is the shell's own process, so readlink looks at the shell's
    // descriptors, not its own. Without the variable it asks for fd/x, which cannot exist.
    return "/bin/sh -c \"{ echo ${KW_SLEEP_LOCK_FD:-none}; "
           "readlink /proc/$$/fd/${KW_SLEEP_LOCK_FD:-x} 2>/dev/null || echo -; "
           "[ -e /proc/$$/fd/" +
           std::to_string(probe) + " ] && echo open || echo closed; } > $0.tmp && mv $0.tmp $0\" " +
           out.string();
}

std::string pipeName(int fd) {
    // Linux shows a pipe in /proc as pipe:[inode], so equal text proves the same pipe, not merely
    // the same number.
    struct stat st {};
    fstat(fd, &st);
    return "pipe:[" + std::to_string(st.st_ino) + "]";
}

TEST(SleepLockHandoverLinux, OnlyTheHandoverStartPassesTheLock) {
    TempDir dir;
    int lock[2];
    ASSERT_EQ(pipe2(lock, O_CLOEXEC), 0);
    // A value left over in this process must never reach a child as if it were a lock.
    setenv(kSleepLockVariable, "99", 1);
    ProcessLinux process;
    int current = lock[1];
    SleepLockHandoverLinux handover(process, [&] { return current; });

    ASSERT_TRUE(handover.startProgram(handoverShell(dir / "passed", lock[1]), kShowMinimized));
    EXPECT_EQ(waitForFile(dir / "passed"),
              std::to_string(lock[1]) + "\n" + pipeName(lock[1]) + "\nopen\n");

    // A plain start leaves the environment alone: the child reads 99, but has nothing open there,
    // nor the lock.
    ASSERT_TRUE(process.startProgram(handoverShell(dir / "plain", lock[1]), kShowMinimized));
    EXPECT_EQ(waitForFile(dir / "plain"), "99\n-\nclosed\n");

    current = -1;  // no lock held (no logind): nothing passed, nothing named
    ASSERT_TRUE(handover.startProgram(handoverShell(dir / "none", lock[1]), kShowMinimized));
    EXPECT_EQ(waitForFile(dir / "none"), "none\n-\nclosed\n");

    unsetenv(kSleepLockVariable);
    close(lock[0]);
    close(lock[1]);
}

TEST(ProgramIdentity, FromTheExecutablePathAndArguments) {
    struct Case {
        std::string exe;
        std::vector<std::string> args;
        ProgramIdentity expected;
    };
    // A program directly under / has an empty folder, not "/". Linux adds " (deleted)" to the link
    // of a running executable whose file was removed; it is no part of the name.
    const Case cases[] = {
        {"/opt/kw/kanalwerk", {}, {"/opt/kw", "kanalwerk", ""}},
        {"/kanalwerk", {"NOHIDE"}, {"", "kanalwerk", "NOHIDE"}},
        {"/opt/my kw/kanalwerk (deleted)",
         {"-state:5", "-wait"},
         {"/opt/my kw", "kanalwerk", "-state:5 -wait"}},
        {"/opt/kw/kanalwerk", {"a b", "", "q\"t"}, {"/opt/kw", "kanalwerk", R"("a b" "" "q\"t")"}},
    };
    for (const auto& c : cases) {
        const ProgramIdentity id = programIdentityFrom(c.exe, c.args);
        EXPECT_EQ(id.folder, c.expected.folder) << c.exe;
        EXPECT_EQ(id.executableName, c.expected.executableName) << c.exe;
        EXPECT_EQ(id.argumentText, c.expected.argumentText) << c.exe;
    }
}

TEST(ProgramIdentity, OfThisProcessAndBackThroughTheSplit) {
    const char* argv[] = {"ignored-argv0", "-state:37", "with blank", "q\"uote\\", ""};
    const ProgramIdentity id = programIdentity(5, argv);
    EXPECT_EQ(id.folder, std::filesystem::canonical(KW_TEST_BINARY_DIR).string());
    EXPECT_EQ(id.executableName, "kw_linux_tests");
    EXPECT_EQ(splitWindowsCommandLine(id.argumentText),
              (std::vector<std::string>{"-state:37", "with blank", "q\"uote\\", ""}));
}

TEST(ProcessLinux, SleepsAsLongAsAskedAndNotForNegative) {
    using Clock = std::chrono::steady_clock;
    ProcessLinux process;
    auto t0 = Clock::now();
    process.sleepMs(25);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(25));
    t0 = Clock::now();
    process.sleepMs(0);
    process.sleepMs(-1000);
    // One bound for both calls. Taken as unsigned 32-bit, -1000 would be 4294966296 ms, some 49
    // days.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(20));
}

TEST(LinuxProcessDeathTest, EndFlushesWhatWasWrittenAndExitsWithTheCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Only standard error is matched, hence the dup2. Being fully buffered, the text gets out only
    // if ending the process flushes it.
    EXPECT_EXIT(
        {
            // Standard output into the captured standard error, fully buffered.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
            std::printf("buffered-");
            std::cout << "tail";
            ProcessLinux().endProcess(3);
        },
        ::testing::ExitedWithCode(3), "buffered-tail");
}

}  // namespace
}  // namespace kw
