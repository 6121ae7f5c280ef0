// The relay card's port driver on Linux. On the first write one way is chosen for good: the ppdev
// device whose base address matches, else direct port I/O if the process may, else none (the
// port rule above it then shows the simulated card). Where a parallel port may sit is the rule's
// to decide; this part lists the ports the system knows of.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "platform/port.hpp"

namespace kw {

// The kernel calls the port makes, apart so that tests can drive the choice without hardware.
// Every int result is 0 or an errno value.
class PortAccess {
public:
    virtual ~PortAccess() = default;
    virtual int openDevice(const std::string& path, int& fd);
    virtual int claimDevice(int fd);                      // PPCLAIM
    virtual int writeDevice(int fd, std::uint8_t value);  // PPWDATA
    virtual void closeDevice(int fd);                     // PPRELEASE, close
    virtual int allowPort(std::uint16_t port);            // ioperm
    // The group that owns the device file, which a user joins to open it ("lp" when unknown).
    virtual std::string deviceGroup(const std::string& path);
    virtual void outByte(std::uint16_t port, std::uint8_t value);
};

struct PortRoots {
    std::string dev = "/dev";
    std::string parport = "/proc/sys/dev/parport";
    std::string pciDevices = "/sys/bus/pci/devices";
    std::string ioports = "/proc/ioports";
};

// The I/O ranges of the PCI parallel-port controllers (class 0701xx) under a sysfs devices
// folder, from each device's `resource` table.
std::vector<PortRange> parallelPortsInSysfs(const std::string& pciDevices);
// The `parport` regions of a /proc/ioports text. Without the right to see them the kernel shows
// every region as 0000-0000: those are no ranges.
std::vector<PortRange> parallelPortsInIoports(const std::string& text);

class PortLinux : public PortDriver {
public:
    enum class Way { Unchosen, Ppdev, Direct, Simulated };

    PortLinux();  // the real roots and calls, reporting on standard error
    PortLinux(PortRoots roots, PortAccess& access, std::ostream& log);
    ~PortLinux() override;
    PortLinux(const PortLinux&) = delete;
    PortLinux& operator=(const PortLinux&) = delete;

    // The PCI controllers', the ioports' and the parport subsystem's ports, in that order.
    std::vector<PortRange> listedParallelPorts() override;
    bool open(std::uint16_t port) override;
    // No device with the address, one this user may not open (and the group that may), or one
    // that does not open.
    std::string noWayReason() const override { return noWay_; }
    // The device, or "ioperm" for direct I/O.
    std::string wayName() const override {
        return way_ == Way::Ppdev ? devicePath_ : way_ == Way::Direct ? "ioperm" : "";
    }
    // A ppdev device serves only its own address: a write to another one is dropped (reported
    // once per address), since it would switch whatever sits on that device. Direct I/O follows
    // the address while the kernel allows it.
    void write(std::int32_t address, std::uint8_t value) override;

    Way way() const { return way_; }

private:
    bool findDevice(std::uint16_t port, std::string& reasons);
    void say(const std::string& line);
    void sayOncePer(std::uint16_t port, const std::string& line);

    PortRoots roots_;
    PortAccess ownAccess_;
    PortAccess& access_;
    std::ostream& log_;

    Way way_ = Way::Unchosen;
    int deviceFd_ = -1;
    std::string devicePath_;
    std::string deniedPath_;  // the first device this user may not open
    std::string failedPath_;  // the first device that did not open for another reason
    std::string noWay_;
    std::uint16_t devicePort_ = 0;
    bool deviceFailing_ = false;
    int allowedPort_ = -1;
    std::set<std::uint16_t> reported_;
};

}  // namespace kw
