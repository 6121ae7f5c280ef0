// Single instance by an abstract Unix socket name: the kernel frees it when the holder dies,
// so there is no stale lock, and it needs no writable folder.
#pragma once

#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kw {

class InstanceLinux : public InstanceService {
public:
    // The name is per user, as the card is driven from one user's session.
    static std::string defaultName();

    explicit InstanceLinux(std::string name = defaultName());
    ~InstanceLinux() override;
    InstanceLinux(const InstanceLinux&) = delete;
    InstanceLinux& operator=(const InstanceLinux&) = delete;

    // Binds the name on the first call and keeps it for the life of the object. A failure other
    // than "name taken" answers false: a program that cannot tell should rather run.
    bool anotherInstanceRuns() override;

private:
    std::string name_;
    int fd_ = -1;
    std::optional<bool> answer_;
};

}  // namespace kw
