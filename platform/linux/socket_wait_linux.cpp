#include "platform/linux/socket_wait_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace kw {

SocketWaitLinux::SocketWaitLinux() {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

SocketWaitLinux::~SocketWaitLinux() {
    for (const int fd : pipe_)
        if (fd >= 0) ::close(fd);
}

SocketWait::Ready SocketWaitLinux::wait(std::intptr_t socket, bool wantWrite,
                                        std::int32_t timeoutMs) {
    pollfd fds[2] = {{pipe_[0], POLLIN, 0}, {static_cast<int>(socket), 0, 0}};
    nfds_t count = 1;
    if (socket >= 0) {
        fds[1].events = static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0));
        count = 2;
    }
    Ready ready;
    if (poll(fds, count, timeoutMs) <= 0) return ready;
    if ((fds[0].revents & POLLIN) != 0) {
        char drained[64];
        while (read(pipe_[0], drained, sizeof drained) > 0) {
        }
    }
    if (count == 2) {
        // A closed or failed socket is reported as readable: the read finds out what happened.
        ready.readable = (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        ready.writable = (fds[1].revents & POLLOUT) != 0;
    }
    return ready;
}

void SocketWaitLinux::wake() {
    const char byte = 0;
    // A full pipe already wakes the wait.
    if (write(pipe_[1], &byte, 1) < 0) return;
}

}  // namespace kw
