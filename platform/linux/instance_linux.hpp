// Single instance by an advisory lock on a file in a folder that only the user can reach. The
// kernel drops the lock when its holder dies, so there is no stale lock; no other account can
// take the name first, as it could with a socket in the shared abstract namespace.
#pragma once

#include <sys/types.h>

#include <iosfwd>
#include <optional>
#include <string>

#include "platform/process.hpp"

namespace kw {

class InstanceLinux : public InstanceService {
public:
    // The folder of the lock of the account `uid`: its runtime folder `<runtimeRoot>/<uid>` when
    // that is the account's own private folder (as logind makes it at the first login), else
    // ".kanalwerk" in `home`, made private when missing. Every login of the user finds the same
    // folder, whatever its environment says. Empty when neither is safe; `why` then says why.
    static std::string folderFor(uid_t uid, const std::string& runtimeRoot, const std::string& home,
                                 std::string& why);
    // The same for this process's user, from /run/user and the account database.
    static std::string defaultFolder(std::string& why);

    // The lock in the user's own folder (above), looked for at the first question, so that a
    // start that ends before it asks touches nothing; without one, the reason goes to `log`.
    explicit InstanceLinux(std::ostream& log);
    InstanceLinux();  // reports on standard error
    // The lock in `folder` (tests).
    InstanceLinux(std::string folder, std::string name);
    InstanceLinux(std::string folder, std::string name, std::ostream& log);
    ~InstanceLinux() override;
    InstanceLinux(const InstanceLinux&) = delete;
    InstanceLinux& operator=(const InstanceLinux&) = delete;

    // Takes the lock on the first call and keeps it for the life of the object. Where the lock
    // cannot be taken (no private folder, a file that is no lock file, ...) the answer is false
    // and one line on the log says that a second start is not recognised: a program that cannot
    // tell should rather run, saying so, than not start at all.
    bool anotherInstanceRuns() override;

private:
    void sayUnlocked(const std::string& why);

    std::string folder_;
    std::string name_;
    std::string why_;         // why there is no folder
    bool ownFolder_ = false;  // folder_ is the user's own, still to be found
    std::ostream& log_;
    int fd_ = -1;
    std::optional<bool> answer_;
};

// Whether `folder` is a real folder (not a link) of this user that nobody else can write into
// or list. Made with mode 0700 when missing and `create` is set.
bool isPrivateFolder(const std::string& folder, bool create);

}  // namespace kw
