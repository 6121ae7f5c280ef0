#include "platform/linux/file_replace_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kw {

namespace {

bool writeWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

FileState stateOf(const struct stat& st) {
    FileState state;
    state.device = static_cast<std::uint64_t>(st.st_dev);
    state.file = static_cast<std::uint64_t>(st.st_ino);
    state.size = static_cast<std::uint64_t>(st.st_size);
    state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    state.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
    state.owner = st.st_uid;
    state.group = st.st_gid;
    return state;
}

}  // namespace

int FileReplaceLinux::sync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

FileEntry FileReplaceLinux::entry(const std::filesystem::path& path) {
    struct stat st {};
    FileEntry entry;
    if (::lstat(path.c_str(), &st) != 0) {
        entry.kind =
            errno == ENOENT || errno == ENOTDIR ? FileEntry::Kind::Missing : FileEntry::Kind::Other;
        return entry;
    }
    entry.kind = S_ISLNK(st.st_mode)   ? FileEntry::Kind::Link
                 : S_ISREG(st.st_mode) ? FileEntry::Kind::File
                                       : FileEntry::Kind::Other;
    entry.foreign = st.st_uid != ::geteuid() && st.st_uid != 0;
    entry.system = st.st_uid == 0;
    entry.state = stateOf(st);
    return entry;
}

FileReplaceService::Read FileReplaceLinux::readFile(const std::filesystem::path& path,
                                                    std::uintmax_t limit, std::string& data,
                                                    FileState& state) {
    // Non-blocking, so that a FIFO planted at the name cannot hold up the start.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? Read::Missing : Read::Failed;
    struct stat st {};
    Read result = Read::Failed;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        state = stateOf(st);
        if (static_cast<std::uintmax_t>(st.st_size) > limit) {
            result = Read::TooLarge;
        } else {
            data.clear();
            data.reserve(static_cast<std::size_t>(st.st_size));
            char chunk[65536];
            result = Read::Done;
            for (;;) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    result = Read::Failed;
                    break;
                }
                if (n == 0) break;
                data.append(chunk, static_cast<std::size_t>(n));
                if (data.size() > limit) {
                    result = Read::TooLarge;
                    break;
                }
            }
        }
    }
    ::close(fd);
    return result;
}

FileReplaceService::Created FileReplaceLinux::createFile(const std::filesystem::path& file,
                                                         std::string_view data,
                                                         const FileState* like) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno == EEXIST ? Created::Exists : Created::Failed;
    bool ok = true;
    if (like != nullptr) {
        // Owner first: a change of owner may clear the mode's set-id bits. As root the file
        // stays the user's; otherwise only a group of the user's own can be kept, and a group
        // that cannot be is no reason to lose the write.
        // A file system that keeps no owners (vfat) refuses the change but gives the same.
        struct stat st {};
        if (::geteuid() == 0) {
            ok = ::fchown(fd, like->owner, like->group) == 0 ||
                 (::fstat(fd, &st) == 0 && st.st_uid == like->owner && st.st_gid == like->group);
        } else {
            (void)::fchown(fd, static_cast<uid_t>(-1), like->group);
        }
        ok = ok && ::fchmod(fd, like->mode & 0777) == 0;
    }
    ok = ok && writeWhole(fd, data) && sync(fd) == 0;
    // A failing close can report a write error too.
    ok = ::close(fd) == 0 && ok;
    if (!ok) ::unlink(file.c_str());
    return ok ? Created::Done : Created::Failed;
}

bool FileReplaceLinux::replace(const std::filesystem::path& temp,
                               const std::filesystem::path& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return false;
    // The new name lives in the folder: until the folder is synced, a power cut may bring the
    // old file back, or none. The rename is done either way, so a failure here changes nothing.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        sync(fd);
        ::close(fd);
    }
    return true;
}

}  // namespace kw
