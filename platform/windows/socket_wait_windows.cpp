#include <winsock2.h>

#include "platform/windows/socket_wait_windows.hpp"

namespace kw {

SocketWaitWindows::SocketWaitWindows() : wake_(INVALID_SOCKET) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    const SOCKET made = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (made == INVALID_SOCKET) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    // Bound to a free loopback port and connected to itself: a byte sent arrives here.
    if (bind(made, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(made, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(made, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(made);
        return;
    }
    u_long nonBlocking = 1;
    ioctlsocket(made, FIONBIO, &nonBlocking);
    wake_ = made;
}

SocketWaitWindows::~SocketWaitWindows() {
    if (wake_ != INVALID_SOCKET) closesocket(static_cast<SOCKET>(wake_));
    WSACleanup();
}

SocketWait::Ready SocketWaitWindows::wait(std::intptr_t socket, bool wantWrite,
                                          std::int32_t timeoutMs) {
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    const auto wake = static_cast<SOCKET>(wake_);
    if (wake_ != INVALID_SOCKET) FD_SET(wake, &readable);
    const auto s = static_cast<SOCKET>(socket);
    if (socket >= 0) {
        FD_SET(s, &readable);
        if (wantWrite) FD_SET(s, &writable);
    }
    Ready ready;
    if (readable.fd_count == 0) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return ready;
    }
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, &readable, &writable, nullptr, &timeout) <= 0) return ready;
    if (wake_ != INVALID_SOCKET && FD_ISSET(wake, &readable)) {
        char drained[64];
        while (recv(wake, drained, sizeof drained, 0) > 0) {
        }
    }
    if (socket >= 0) {
        ready.readable = FD_ISSET(s, &readable) != 0;
        ready.writable = FD_ISSET(s, &writable) != 0;
    }
    return ready;
}

void SocketWaitWindows::wake() {
    const char byte = 0;
    if (wake_ != INVALID_SOCKET) send(static_cast<SOCKET>(wake_), &byte, 1, 0);
}

}  // namespace kw
