// The network thread's wait on Linux: poll on the socket and on a pipe that wake() writes to.
#pragma once

#include "platform/socket_wait.hpp"

namespace kw {

class SocketWaitLinux : public SocketWait {
public:
    SocketWaitLinux();
    ~SocketWaitLinux() override;
    SocketWaitLinux(const SocketWaitLinux&) = delete;
    SocketWaitLinux& operator=(const SocketWaitLinux&) = delete;

    Ready wait(std::intptr_t socket, bool wantWrite, std::int32_t timeoutMs) override;
    void wake() override;

private:
    int pipe_[2] = {-1, -1};
};

}  // namespace kw
