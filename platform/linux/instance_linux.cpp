#include "platform/linux/instance_linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace kw {

bool isPrivateFolder(const std::string& folder, bool create) {
    if (folder.empty() || folder.front() != '/') return false;
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat: a link planted in a shared folder must not lead the lock somewhere else.
    if (lstat(folder.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string LinuxInstance::defaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && isPrivateFolder(runtime, false)) return runtime;
    const char* tmp = std::getenv("TMPDIR");
    const std::string base = tmp && *tmp == '/' ? tmp : "/tmp";
    return base + "/kanalwerk-" + std::to_string(getuid());
}

LinuxInstance::LinuxInstance(std::string folder, std::string name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

LinuxInstance::~LinuxInstance() {
    if (fd_ >= 0) close(fd_);
}

bool LinuxInstance::anotherInstanceRuns() {
    if (answer_) return *answer_;
    answer_ = false;
    if (!isPrivateFolder(folder_, true)) return false;
    const std::string path = folder_ + "/" + name_;
    // Close-on-exec: a started companion must not keep the lock for a restarted main program.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    if (fd_ < 0) return false;
    struct stat st {};
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        answer_ = errno == EWOULDBLOCK;
        close(fd_);
        fd_ = -1;
    }
    return *answer_;
}

}  // namespace kw
