// The relay card's port on Linux. On the first write to a card address one way is chosen for
// good: the ppdev device whose base address matches, else direct port I/O if the process may,
// else a simulated card that prints every write.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>

#include "platform/port.hpp"
#include "platform/simulated_card.hpp"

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
    // Tests and demonstrations on a machine with a real card must not switch its relays.
    bool simulatedOnly = false;
};

class PortLinux : public PortService {
public:
    enum class Way { Unchosen, Ppdev, Direct, Simulated };

    PortLinux();  // the real roots and calls, reporting on standard error
    PortLinux(PortRoots roots, PortAccess& access, std::ostream& log);
    ~PortLinux() override;
    PortLinux(const PortLinux&) = delete;
    PortLinux& operator=(const PortLinux&) = delete;

    // A ppdev device serves only its own address: a write to another one is dropped (reported
    // once per address), since it would switch whatever sits on that device. Direct I/O follows
    // every address from 0100 up; the simulated card follows every address, as the port driver on
    // Windows does. A write below 0100 never reaches hardware: it is dropped (reported once per
    // address) and chooses no way; only the simulated card, once it is the way, shows it.
    void writePort(std::int32_t address, std::uint8_t value) override;

    Way way() const { return way_; }

private:
    void choose(std::uint16_t port);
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
    std::uint16_t devicePort_ = 0;
    bool deviceFailing_ = false;
    int allowedPort_ = -1;
    std::set<std::uint16_t> reported_;
};

}  // namespace kw
