#include "platform/linux/instance_linux.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace kw {

std::string InstanceLinux::defaultName() {
    return "kanalwerk-" + std::to_string(getuid());
}

InstanceLinux::InstanceLinux(std::string name) : name_(std::move(name)) {}

InstanceLinux::~InstanceLinux() {
    if (fd_ >= 0) close(fd_);
}

bool InstanceLinux::anotherInstanceRuns() {
    if (answer_) return *answer_;
    answer_ = false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Leading NUL: the abstract namespace, no file behind the name.
    const std::size_t len = std::min(name_.size(), sizeof(addr.sun_path) - 1);
    std::memcpy(addr.sun_path + 1, name_.data(), len);
    const auto addrLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + len);
    // Close-on-exec: a started companion must not keep the name for a restarted main program.
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    if (bind(fd_, reinterpret_cast<const sockaddr*>(&addr), addrLen) != 0) {
        answer_ = errno == EADDRINUSE;
        close(fd_);
        fd_ = -1;
    }
    return *answer_;
}

}  // namespace kw
