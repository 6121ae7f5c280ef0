#include "platform/linux/instance_linux.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/linux/process_linux.hpp"
#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

// A name of this test run only, so that a real Kanalwerk of the same user is not disturbed.
std::string testName(const char* what) {
    return "kanalwerk-test-" + std::to_string(getpid()) + "-" + what;
}

TEST(LinuxInstance, SecondHolderOfTheNameSeesTheFirst) {
    InstanceLinux first(testName("second"));
    InstanceLinux second(testName("second"));
    InstanceLinux other(testName("other"));
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
    EXPECT_FALSE(other.anotherInstanceRuns());
    // Asked again, the answers hold: the first keeps the name, the second never gets it.
    EXPECT_FALSE(first.anotherInstanceRuns());
    EXPECT_TRUE(second.anotherInstanceRuns());
}

TEST(LinuxInstance, NameGoesWhenItsHolderDies) {
    const std::string name = testName("dies");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        InstanceLinux holder(name);
        const char answer = holder.anotherInstanceRuns() ? 'y' : 'n';
        if (write(ready[1], &answer, 1) != 1) _exit(1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    EXPECT_EQ(answer, 'n');
    EXPECT_TRUE(InstanceLinux(name).anotherInstanceRuns());

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(InstanceLinux(name).anotherInstanceRuns());
}

TEST(LinuxInstance, StartedProgramDoesNotKeepTheName) {
    // The companion outlives the main program; a name it inherited would make the restarted
    // main program believe it is the second.
    const std::string name = testName("child");
    test::TempDir dir;
    const auto pidFile = dir / "pid";
    {
        InstanceLinux holder(name);
        ASSERT_FALSE(holder.anotherInstanceRuns());
        ASSERT_TRUE(ProcessLinux().startProgram(
            "/bin/sh -c \"echo $$ > $0.tmp && mv $0.tmp $0 && exec sleep 30\" " + pidFile.string(),
            kShowMinimized));
        ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(pidFile); }));
    }
    const pid_t child = std::stoi(test::readFile(pidFile));
    EXPECT_EQ(kill(child, 0), 0) << "the started program is still running";
    EXPECT_FALSE(InstanceLinux(name).anotherInstanceRuns());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace kw
