#include "platform/linux/instance_linux.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

namespace kw {

namespace {

constexpr char kLockName[] = "kanalwerk.lock";

// The permission bits must be exactly 0700: 0750 is refused, and so is 0500.
bool privateFolderOf(const struct stat& st, uid_t uid) {
    return S_ISDIR(st.st_mode) && st.st_uid == uid && (st.st_mode & 0777) == 0700;
}

bool isPrivateFolderOf(const std::string& folder, uid_t uid, bool create) {
    if (folder.empty() || folder.front() != '/') return false;
    // An existing name is no failure yet: the check below decides whether it is a folder of the
    // right owner and mode.
    if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    // lstat: a link planted in a shared folder must not lead the lock somewhere else.
    return lstat(folder.c_str(), &st) == 0 && privateFolderOf(st, uid);
}

std::string homeOf(uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // The buffer doubles while the entry does not fit, up to 1 MiB: six times from 16384. Any
    // other failure leaves found null and the home empty.
    while (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1U << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? found->pw_dir : "";
}

}  // namespace

bool isPrivateFolder(const std::string& folder, bool create) {
    return isPrivateFolderOf(folder, getuid(), create);
}

std::string InstanceLinux::folderFor(uid_t uid, const std::string& runtimeRoot,
                                     const std::string& home, std::string& why) {
    std::string runtime = runtimeRoot + "/" + std::to_string(uid);
    // The runtime folder is only looked at, never made here.
    if (isPrivateFolderOf(runtime, uid, false)) return runtime;
    if (home.empty() || home.front() != '/') {
        why = runtime +
              " ist kein privater Ordner dieses Benutzers, und sein Konto hat keinen "
              "Home-Ordner";
        return "";
    }
    // A home of "/" is dropped, so that the path does not begin with two slashes.
    std::string own = (home == "/" ? "" : home) + "/.kanalwerk";
    if (isPrivateFolderOf(own, uid, true)) return own;
    why = "weder " + runtime + " noch " + own + " ist ein privater Ordner dieses Benutzers";
    return "";
}

std::string InstanceLinux::defaultFolder(std::string& why) {
    const uid_t uid = getuid();
    return folderFor(uid, "/run/user", homeOf(uid), why);
}

InstanceLinux::InstanceLinux(std::ostream& log) : name_(kLockName), ownFolder_(true), log_(log) {}

InstanceLinux::InstanceLinux() : InstanceLinux(std::cerr) {}

InstanceLinux::InstanceLinux(std::string folder, std::string name)
    : InstanceLinux(std::move(folder), std::move(name), std::cerr) {}

InstanceLinux::InstanceLinux(std::string folder, std::string name, std::ostream& log)
    : folder_(std::move(folder)), name_(std::move(name)), log_(log) {}

InstanceLinux::~InstanceLinux() {
    if (fd_ >= 0) close(fd_);
}

void InstanceLinux::sayUnlocked(const std::string& why) {
    log_ << "kanalwerk: keine Sperre gegen einen zweiten Start möglich (" + why +
                "); dieser Start läuft trotzdem, ein zweiter gleichzeitiger wird nicht erkannt\n"
         << std::flush;
}

bool InstanceLinux::anotherInstanceRuns() {
    if (answer_) return *answer_;
    answer_ = false;
    if (ownFolder_) folder_ = defaultFolder(why_);
    if (folder_.empty()) {
        sayUnlocked(why_.empty() ? "kein Ordner angegeben" : why_);
        return false;
    }
    // The folder is checked as it is opened, and the file made inside what was checked: a
    // folder swapped in between cannot take the lock elsewhere.
    const int dir = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (dir < 0 || fstat(dir, &st) != 0 || !privateFolderOf(st, getuid())) {
        if (dir >= 0) close(dir);
        sayUnlocked(folder_ + " ist kein privater Ordner dieses Benutzers");
        return false;
    }
    // Close-on-exec: a started companion must not keep the lock for a restarted main program.
    fd_ = openat(dir, name_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    const int opened = errno;
    close(dir);
    const std::string path = folder_ + "/" + name_;
    if (fd_ < 0) {
        sayUnlocked(path + " lässt sich nicht öffnen (" + std::strerror(opened) + ")");
        return false;
    }
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd_);
        fd_ = -1;
        sayUnlocked(path + " ist keine Sperrdatei dieses Benutzers");
        return false;
    }
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int locked = errno;
        answer_ = locked == EWOULDBLOCK;
        close(fd_);
        fd_ = -1;
        if (!*answer_)
            sayUnlocked(path + " lässt sich nicht sperren (" + std::strerror(locked) + ")");
    }
    return *answer_;
}

}  // namespace kw
