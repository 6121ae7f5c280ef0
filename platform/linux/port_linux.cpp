#include "platform/linux/port_linux.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
// Port instructions exist on x86 only. Elsewhere allowPort answers ENOSYS, so open never settles
// on direct I/O with the calls defined here.
#define KW_HAVE_PORT_IO 1
#endif

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/simulated_card.hpp"

namespace kw {

namespace {

// base-addr holds decimal numbers separated by a tab; the first is the base.
bool readBase(const std::filesystem::path& file, unsigned long long& base) {
    std::ifstream in(file);
    if (!in) return false;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // "888", a tab and "1912" give "888". Without a separator the whole text is taken.
    const auto end = text.find_first_of("\t \n");
    const std::string first = text.substr(0, end);
    if (first.empty()) return false;
    const auto [ptr, ec] = std::from_chars(first.data(), first.data() + first.size(), base);
    // The number must fill the field: "888x" is refused, not read as 888.
    return ec == std::errc() && ptr == first.data() + first.size();
}

std::string readText(const std::filesystem::path& file) {
    // A file that cannot be opened reads as empty text, which the callers' parsing then turns
    // down.
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A hexadecimal number with or without "0x", the whole of `text`.
bool readHex(std::string_view text, unsigned long long& value) {
    // from_chars takes no "0x" even in base 16; it would stop after the zero.
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty()) return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return ec == std::errc() && ptr == text.data() + text.size();
}

// The result points into the given text, so it must not be kept longer than that text.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// The kernel's IORESOURCE_IO: the resource is an I/O port range, not memory.
constexpr unsigned long long kResourceIo = 0x100;
constexpr unsigned long long kParallelClass = 0x0701;  // communication controller, parallel

void addRange(std::vector<PortRange>& ranges, unsigned long long first, unsigned long long last) {
    // Unused resource rows are all zero, and x86 I/O ports end at 0xFFFF. The upper limit also
    // keeps the casts below from losing bits.
    if (first == 0 || last < first || last > 0xFFFF) return;
    ranges.push_back({static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)});
}

// The name `adduser` wants for this user.
std::string userName() {
    std::vector<char> buffer(4096);
    passwd entry{};
    passwd* found = nullptr;
    // The effective user counts, as it does for opening the device. If the account is not found,
    // USER is taken, then a placeholder word.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return found->pw_name;
    const char* named = std::getenv("USER");
    return named && *named ? named : "BENUTZER";
}

}  // namespace

std::vector<PortRange> parallelPortsInSysfs(const std::string& pciDevices) {
    namespace fs = std::filesystem;
    std::vector<fs::path> devices;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (const auto& entry : fs::directory_iterator(pciDevices, ec))
        devices.push_back(entry.path());
    // Directory order is not fixed; sorting makes the order of the ranges repeatable.
    std::ranges::sort(devices);
    std::vector<PortRange> ranges;
    for (const auto& device : devices) {
        unsigned long long type = 0;
        // The low byte of the class is the programming interface and does not matter here:
        // 0x070103 shifted by 8 is 0x0701.
        if (!readHex(trimmed(readText(device / "class")), type) || (type >> 8) != kParallelClass)
            continue;
        std::istringstream table(readText(device / "resource"));
        for (std::string line; std::getline(table, line);) {
            std::istringstream fields(line);
            std::string start, end, flags;
            unsigned long long first = 0, last = 0, bits = 0;
            // A row holds start, end and flags. Flags of 0x40101 contain the bit 0x100 and pass; a
            // memory range lacks it and is skipped.
            if (!(fields >> start >> end >> flags) || !readHex(start, first) ||
                !readHex(end, last) || !readHex(flags, bits) || !(bits & kResourceIo))
                continue;
            addRange(ranges, first, last);
        }
    }
    return ranges;
}

std::vector<PortRange> parallelPortsInIoports(const std::string& text) {
    std::vector<PortRange> ranges;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // "  0378-037a : parport0", nested regions indented
        const std::string_view row = trimmed(line);
        const auto colon = row.find(" : ");
        const auto dash = row.find('-');
        // The dash must stand before the colon, as one further on would belong to the name.
        // "0378-037a : parport0" gives 0x378 to 0x37A.
        if (colon == std::string_view::npos || dash == std::string_view::npos || dash > colon)
            continue;
        if (!trimmed(row.substr(colon + 3)).starts_with("parport")) continue;
        unsigned long long first = 0, last = 0;
        if (!readHex(row.substr(0, dash), first) ||
            !readHex(trimmed(row.substr(dash + 1, colon - dash - 1)), last))
            continue;
        addRange(ranges, first, last);
    }
    return ranges;
}

int PortAccess::openDevice(const std::string& path, int& fd) {
    // Close-on-exec: the started companion must not hold the claim.
    fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    return fd < 0 ? errno : 0;
}

// ppdev refuses data writes on a device that has not been claimed.
int PortAccess::claimDevice(int fd) {
    return ioctl(fd, PPCLAIM) == 0 ? 0 : errno;
}

int PortAccess::writeDevice(int fd, std::uint8_t value) {
    // PPWDATA reads the byte through a pointer, so it needs a variable with an address.
    unsigned char byte = value;
    return ioctl(fd, PPWDATA, &byte) == 0 ? 0 : errno;
}

void PortAccess::closeDevice(int fd) {
    // Also called after a failed claim; the release then fails, and its result is ignored.
    ioctl(fd, PPRELEASE);
    close(fd);
}

int PortAccess::allowPort(std::uint16_t port) {
#ifdef KW_HAVE_PORT_IO
    // Linux keeps this permission per thread: outByte must run on the thread that got it, or on
    // one started from that thread later.
    return ioperm(port, 1, 1) == 0 ? 0 : errno;
#else
    (void)port;
    return ENOSYS;
#endif
}

std::string PortAccess::deviceGroup(const std::string& path) {
    struct stat st {};
    // "lp" is the usual group of these devices, used when the real one cannot be found out.
    if (stat(path.c_str(), &st) != 0) return "lp";
    std::vector<char> buffer(4096);
    group entry{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
        !found->gr_name)
        return "lp";
    return found->gr_name;
}

void PortAccess::outByte(std::uint16_t port, std::uint8_t value) {
#ifdef KW_HAVE_PORT_IO
    // The C library takes the value first, then the port. Without a permission for the port the
    // instruction kills the process, so allowPort must have succeeded before.
    outb(value, port);
#else
    (void)port;
    (void)value;
#endif
}

PortLinux::PortLinux() : PortLinux(PortRoots{}, ownAccess_, std::cerr) {}

PortLinux::PortLinux(PortRoots roots, PortAccess& access, std::ostream& log)
    : roots_(std::move(roots)), access_(access), log_(log) {}

PortLinux::~PortLinux() {
    if (deviceFd_ >= 0) access_.closeDevice(deviceFd_);
}

void PortLinux::say(const std::string& line) {
    log_ << line + '\n' << std::flush;
}

void PortLinux::sayOncePer(std::uint16_t port, const std::string& line) {
    // The insert succeeds only the first time for a port, so repeated writes do not flood the log.
    if (reported_.insert(port).second) say(line);
}

// Collects the parport entries with this base, then takes the first that can be both opened and
// claimed. On failure `reasons` tells what went wrong with each, and deniedPath_ and failedPath_
// keep the first path of their kind for the messages in open.
bool PortLinux::findDevice(std::uint16_t port, std::string& reasons) {
    namespace fs = std::filesystem;
    std::map<unsigned long, std::string> candidates;  // by number: parport0 before parport10
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots_.parport, ec)) {
        const std::string name = entry.path().filename().string();
        // Seven characters are "parport" alone, without a number.
        if (!name.starts_with("parport") || name.size() == 7) continue;
        unsigned long n = 0;
        const auto [ptr, err] = std::from_chars(name.data() + 7, name.data() + name.size(), n);
        if (err != std::errc() || ptr != name.data() + name.size()) continue;
        unsigned long long base = 0;
        // The base is decimal in the file: "888" matches port 0x378.
        if (readBase(entry.path() / "base-addr", base) && base == port) candidates[n] = name;
    }
    if (candidates.empty()) {
        reasons = "no parport at base " + std::to_string(port);
        return false;
    }
    for (const auto& [n, name] : candidates) {
        const std::string path = roots_.dev + "/" + name;
        int fd = -1;
        int err = access_.openDevice(path, fd);
        // Lack of permission is kept apart from other errors, because open can tell the user how
        // to cure it.
        if ((err == EACCES || err == EPERM) && deniedPath_.empty()) deniedPath_ = path;
        if (err == 0) {
            err = access_.claimDevice(fd);
            if (err == 0) {
                deviceFd_ = fd;
                devicePath_ = path;
                devicePort_ = port;
                return true;
            }
            // The device opened but could not be claimed, so it is closed before the next
            // candidate is tried.
            access_.closeDevice(fd);
        }
        // A missing device node is not counted as a port that fails to open; it shows up in the
        // reasons only.
        if (err != EACCES && err != EPERM && err != ENOENT && failedPath_.empty())
            failedPath_ = path;
        if (!reasons.empty()) reasons += "; ";
        reasons += path + ": " + std::strerror(err);
    }
    return false;
}

// The three sources overlap, so one port can be listed more than once; nothing is merged here.
std::vector<PortRange> PortLinux::listedParallelPorts() {
    namespace fs = std::filesystem;
    std::vector<PortRange> ranges = parallelPortsInSysfs(roots_.pciDevices);
    for (const PortRange& r : parallelPortsInIoports(readText(roots_.ioports)))
        ranges.push_back(r);
    // The parport subsystem's bases are what a ppdev device serves.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(roots_.parport, ec)) {
        unsigned long long base = 0;
        // A base of 888 gives 888 to 890: the data, status and control registers.
        if (entry.path().filename().string().starts_with("parport") &&
            readBase(entry.path() / "base-addr", base))
            addRange(ranges, base, base + 2);
    }
    return ranges;
}

bool PortLinux::open(std::uint16_t port) {
    if (way_ != Way::Unchosen) return way_ != Way::Simulated;
    const std::string at = " for " + portHex(port);
    std::string reasons;
    if (findDevice(port, reasons)) {
        way_ = Way::Ppdev;
        say("port: ppdev " + devicePath_ + at);
        return true;
    }
    const int err = access_.allowPort(port);
    if (err == 0) {
        way_ = Way::Direct;
        allowedPort_ = port;
        say("port: direct I/O" + at + " (" + reasons + ")");
        return true;
    }
    way_ = Way::Simulated;
    std::string line =
        "port: simulated card" + at + " (" + reasons + "; ioperm: " + std::strerror(err);
    // A kernel without the call (a container's, a machine that is no PC): no right helps there.
    if (err == ENOSYS) line += ", no direct port I/O on this system";
    line += ")";
    noWay_ = "Kein Parallelport an " + portHex(port) +
             " erreichbar (kein Gerät /dev/parport mit dieser Adresse, kein direkter Portzugriff)";
    if (!failedPath_.empty())
        noWay_ =
            "Der Parallelport " + portHex(port) + " (" + failedPath_ + ") lässt sich nicht öffnen";
    // Without root the devices are open to their group: the one thing a user can change.
    if (!deniedPath_.empty()) {
        const std::string group = access_.deviceGroup(deniedPath_);
        line += "; to use " + deniedPath_ + ", join the group " + group + ": as root, adduser " +
                userName() + " " + group + ", then log in again";
        noWay_ = "Kein Zugriff auf " + deniedPath_ + " (Parallelport " + portHex(port) +

                 "): Zugriff haben Mitglieder der Gruppe " + group + " (als root „adduser " +
                 userName() + " " + group + "“, danach neu anmelden)";
    }
    say(line);
    return false;
}

void PortLinux::write(std::int32_t address, std::uint8_t value) {
    const std::uint16_t port = portLow16(address);
    switch (way_) {
        case Way::Ppdev: {
            // ppdev writes to the device's own data register and takes no address, so a byte for
            // another port would land on the wrong one.
            if (port != devicePort_) {
                sayOncePer(port, "port: " + portHex(port) + " is not the address of " +
                                     devicePath_ + " (" + portHex(devicePort_) +
                                     "): write dropped");
                return;
            }
            const int err = access_.writeDevice(deviceFd_, value);
            // Only the first of a run of failures is logged. A write that succeeds clears the
            // flag, so the next failure is reported again.
            if (err != 0 && !deviceFailing_)
                say("port: write to " + devicePath_ + " failed: " + std::strerror(err));
            deviceFailing_ = err != 0;
            return;
        }
        case Way::Direct:
            if (port != allowedPort_) {
                // A port that differs from the last permitted one is asked for at its first write.
                // A refusal leaves allowedPort_ as it was, so the next write there asks again, but
                // the log line is not repeated.
                const int err = access_.allowPort(port);
                if (err != 0) {
                    sayOncePer(port, "port: ioperm for " + portHex(port) + ": " +
                                         std::strerror(err) + ": write dropped");
                    return;
                }
                // Only the last port is remembered; going back to an earlier one just repeats the
                // ioperm call.
                allowedPort_ = port;
            }
            access_.outByte(port, value);
            return;
        // Nothing is logged for these writes; open has already reported the simulated card.
        case Way::Simulated:
        case Way::Unchosen:
            return;
    }
}

}  // namespace kw
