// Single instance by an advisory lock on a file in a folder that only the user can reach. The
// kernel drops the lock when its holder dies, so there is no stale lock; no other account can
// take the name first, as it could with a socket in the shared abstract namespace.
#pragma once

#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kw {

class LinuxInstance : public InstanceService {
public:
    // $XDG_RUNTIME_DIR when it is the user's own private folder, else a private folder of the
    // user's in the system's temporary folder, made on demand.
    static std::string defaultFolder();

    explicit LinuxInstance(std::string folder = defaultFolder(),
                           std::string name = "kanalwerk.lock");
    ~LinuxInstance() override;
    LinuxInstance(const LinuxInstance&) = delete;
    LinuxInstance& operator=(const LinuxInstance&) = delete;

    // Takes the lock on the first call and keeps it for the life of the object. A folder that
    // another account could write, and every other failure, answer false: a program that cannot
    // tell should rather run than let someone else keep it from starting.
    bool anotherInstanceRuns() override;

private:
    std::string folder_;
    std::string name_;
    int fd_ = -1;
    std::optional<bool> answer_;
};

// Whether `folder` is a real folder (not a link) of this user that nobody else can write into
// or list. Made with mode 0700 when missing and `create` is set.
bool isPrivateFolder(const std::string& folder, bool create);

}  // namespace kw
