#include "platform/linux/private_file_linux.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kw {
namespace {

// The file systems whose files the kernel makes up when they are read: none holds a password
// the user wrote, and their files look like the user's own private ones.
bool madeUpByTheKernel(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case PROC_SUPER_MAGIC:
        case SYSFS_MAGIC:
        case DEBUGFS_MAGIC:
        case TRACEFS_MAGIC:
        case SECURITYFS_MAGIC:
        case CGROUP_SUPER_MAGIC:
        case CGROUP2_SUPER_MAGIC:
        case BPF_FS_MAGIC:
        case EFIVARFS_MAGIC:
            return true;
        default:
            return false;
    }
}

}  // namespace

PrivateFile readPrivateFileLinux(const std::string& path) {
    PrivateFile out;
    // Not blocking: a FIFO planted at the name would hold the start-up in open() for ever; the
    // check below then refuses it as no file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return out;
    // The rights of the file that was opened, not of whatever the name points to later.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        ::close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode) || madeUpByTheKernel(fd)) {
        ::close(fd);
        out.outcome = PrivateFile::Outcome::NotAFile;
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
