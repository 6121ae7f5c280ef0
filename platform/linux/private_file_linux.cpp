#include "platform/linux/private_file_linux.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kw {

PrivateFile readPrivateFileLinux(const std::string& path) {
    PrivateFile out;
    // Not blocking: a FIFO planted at the name would hold the start-up in open() for ever; the
    // check below then refuses it as no file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return out;
    // The rights of the file that was opened, not of whatever the name points to later.
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return out;
    }
    if (st.st_uid != geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        ::close(fd);
        out.outcome = PrivateFile::Outcome::OpenToOthers;
        return out;
    }
    // A password file is a line; more than a few KiB is not one.
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (n < 0) return out;
    out.text.assign(buffer, static_cast<std::size_t>(n));
    out.outcome = PrivateFile::Outcome::Read;
    return out;
}

}  // namespace kw
