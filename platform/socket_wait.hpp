// Waiting for a socket that a library owns (the broker's), or for a wake-up from another thread,
// whichever comes first: a network thread that sleeps until there is something to do.
#pragma once

#include <cstdint>

namespace kw {

class SocketWait {
public:
    virtual ~SocketWait() = default;
    struct Ready {
        bool readable = false;
        bool writable = false;
    };
    // `socket` as the library gives it (a descriptor; on Windows a SOCKET), negative for none.
    // Returns at the latest after `timeoutMs`; a wake() since the last wait ends it at once.
    virtual Ready wait(std::intptr_t socket, bool wantWrite, std::int32_t timeoutMs) = 0;
    // From any thread.
    virtual void wake() = 0;
};

}  // namespace kw
