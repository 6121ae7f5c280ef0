#include "platform/linux/file_replace_linux.hpp"

#include <fcntl.h>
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

}  // namespace

int LinuxFileReplace::sync(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

bool LinuxFileReplace::writeFile(const std::filesystem::path& file, std::string_view data) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const bool written = writeWhole(fd, data) && sync(fd) == 0;
    // A failing close can report a write error too.
    return ::close(fd) == 0 && written;
}

bool LinuxFileReplace::replace(const std::filesystem::path& temp,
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
