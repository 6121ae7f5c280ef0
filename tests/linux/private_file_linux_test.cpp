// The password file: read only when it is the user's own and nobody else may read or change it;
// and the network thread's wait, woken from another thread.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/linux/private_file_linux.hpp"
#include "platform/linux/socket_wait_linux.hpp"

namespace kw {
namespace {

namespace fs = std::filesystem;
using Outcome = PrivateFile::Outcome;

TEST(PrivateFileLinux, OnlyAFileOfTheUsersOwnThatNobodyElseMayReadIsRead) {
    char folder[] = "/tmp/kw-private-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/secret";
    std::ofstream(file) << "geheim\n";
    struct Case {
        mode_t mode;
        Outcome outcome;
    };
    const Case cases[] = {{0600, Outcome::Read},         {0400, Outcome::Read},
                          {0640, Outcome::OpenToOthers}, {0604, Outcome::OpenToOthers},
                          {0620, Outcome::OpenToOthers}, {0602, Outcome::OpenToOthers}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(chmod(file.c_str(), c.mode), 0);
        const PrivateFile got = readPrivateFileLinux(file);
        EXPECT_EQ(got.outcome, c.outcome);
        EXPECT_EQ(got.text, c.outcome == Outcome::Read ? "geheim\n" : "");
    }
    EXPECT_EQ(readPrivateFileLinux(std::string(folder) + "/missing").outcome, Outcome::Unreadable);
    EXPECT_EQ(readPrivateFileLinux(folder).outcome, Outcome::NotAFile) << "a folder";
    // A FIFO with no writer would block an ordinary open for ever.
    const std::string fifo = std::string(folder) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(readPrivateFileLinux(fifo).outcome, Outcome::NotAFile) << "a FIFO";
    // The user's own and private by their mode, made up by the kernel: the environment (with
    // its tokens), the command line, the keys of a session.
    for (const char* made : {"/proc/self/environ", "/proc/self/cmdline", "/proc/self/status",
                             "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        SCOPED_TRACE(made);
        if (access(made, R_OK) != 0) continue;
        const PrivateFile got = readPrivateFileLinux(made);
        EXPECT_NE(got.outcome, Outcome::Read);
        EXPECT_EQ(got.text, "");
    }
    EXPECT_EQ(readPrivateFileLinux("/proc/self/environ").outcome, Outcome::NotAFile);
    // Another account's file that this one may read all the same (root, or by its mode).
    if (geteuid() == 0) {
        ASSERT_EQ(chmod(file.c_str(), 0600), 0);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        EXPECT_EQ(readPrivateFileLinux(file).outcome, Outcome::OpenToOthers);
    }
    fs::remove_all(folder);
}

TEST(SocketWaitLinux, AWakeFromAnotherThreadEndsTheWaitAtOnce) {
    SocketWaitLinux wait;
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const auto t0 = std::chrono::steady_clock::now();
    std::thread waker([&wait] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wait.wake();
    });
    const SocketWait::Ready idle = wait.wait(pair[0], false, 10000);
    waker.join();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    EXPECT_FALSE(idle.readable);
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_TRUE(wait.wait(pair[0], false, 10000).readable);
    EXPECT_TRUE(wait.wait(pair[0], true, 10000).writable);
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
}  // namespace kw
