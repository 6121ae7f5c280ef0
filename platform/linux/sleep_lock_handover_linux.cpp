/*
 * Passes the sleep lock's descriptor number through an environment variable at each start, and on
 * the other side checks that number and owns the descriptor until release or destruction.
 */
#include "platform/linux/sleep_lock_handover_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kw {

SleepLockHandoverLinux::SleepLockHandoverLinux(ProcessLinux& process,
                                               std::function<int()> currentLockFd)
    : process_(process), currentLockFd_(std::move(currentLockFd)) {}

bool SleepLockHandoverLinux::startProgram(const std::string& commandLine, int /*showValue*/) {
    // Asked anew at each start. Even -1 goes through startProgramPassing, which strips a stale
    // variable.
    const int fd = currentLockFd_ ? currentLockFd_() : -1;
    return process_.startProgramPassing(commandLine, {fd, kSleepLockVariable});
}

InheritedSleepLockLinux InheritedSleepLockLinux::adopt(const char* variable) {
    const char* text = std::getenv(variable);
    if (!text) return {};
    const std::string value = text;
    // The value was copied first because unsetenv may invalidate the pointer from getenv.
    unsetenv(variable);
    int fd = -1;
    const auto [ptr, ec] = std::from_chars(value.data(), value.data() + value.size(), fd);
    // The whole text must be a number above 2: "7" passes, "7x" and "2" do not.
    if (ec != std::errc() || ptr != value.data() + value.size() || fd <= STDERR_FILENO) return {};
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return {};
    // The descriptor arrived without close-on-exec; setting it keeps later children from holding
    // the lock.
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return InheritedSleepLockLinux(fd);
}

InheritedSleepLockLinux::InheritedSleepLockLinux(InheritedSleepLockLinux&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

InheritedSleepLockLinux& InheritedSleepLockLinux::operator=(
    InheritedSleepLockLinux&& other) noexcept {
    if (this != &other) {
        // The lock held so far is closed before the other is taken over.
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void InheritedSleepLockLinux::release() {
    if (fd_ < 0) return;
    close(fd_);
    // Makes a second release, such as the destructor's, do nothing instead of closing a reused
    // number.
    fd_ = -1;
}

}  // namespace kw
