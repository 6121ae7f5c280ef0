// The network thread's wait on Windows: select on the socket and on a loopback UDP socket that
// wake() sends a byte to (select takes sockets only).
#pragma once

#include <cstdint>

#include "platform/socket_wait.hpp"

namespace kw {

class SocketWaitWindows : public SocketWait {
public:
    SocketWaitWindows();
    ~SocketWaitWindows() override;
    SocketWaitWindows(const SocketWaitWindows&) = delete;
    SocketWaitWindows& operator=(const SocketWaitWindows&) = delete;

    Ready wait(std::intptr_t socket, bool wantWrite, std::int32_t timeoutMs) override;
    void wake() override;

private:
    // A SOCKET; kept as a number so that this header needs no Winsock before <windows.h>.
    std::uintptr_t wake_;
};

}  // namespace kw
