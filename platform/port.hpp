// The relay card's port: one byte to one I/O address, outcome not examined; and the small part
// of it each system supplies below the one rule of where hardware may be written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kw {

// The way the card's byte takes, for the views that must say when the relays are not switched.
struct CardWay {
    enum class Kind {
        Unchosen,         // nothing has reached a port yet (an address that can be no port)
        Hardware,         // the card itself
        SimulatedAsked,   // the simulated card, as the user asked
        SimulatedNoPort,  // the simulated card, for want of a port that could be reached
    };
    Kind kind = Kind::Unchosen;
    std::uint16_t port = 0;  // the port the way was chosen for; 0 while unchosen
    // Hardware: how the system reaches it (a device, a driver); no port: why not, in German.
    std::string detail;
    bool operator==(const CardWay&) const = default;
};

class PortService {
public:
    virtual ~PortService() = default;
    // Address as the signed 32-bit value the relay bank computed; a driver that needs an
    // unsigned I/O address takes its low 16 bits.
    virtual void writePort(std::int32_t address, std::uint8_t value) = 0;
    // A recording fake stands for a card that is there.
    virtual CardWay cardWay() const { return {CardWay::Kind::Hardware, 0, {}}; }
};

// An I/O range the system lists for a parallel-port device, both ends included.
struct PortRange {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    bool operator==(const PortRange&) const = default;
};

// A system's way to the card. It is handed only addresses the port rule allows, so it never
// decides where hardware may be written, only how.
class PortDriver {
public:
    virtual ~PortDriver() = default;
    // The I/O ranges of the parallel-port devices the system knows of (none where it lists
    // none); asked again for each address that is not a classic base.
    virtual std::vector<PortRange> listedParallelPorts() = 0;
    // Chooses, on the first write, the way to the hardware at `port`, and says which; false when
    // there is none (it says why), and the simulated card takes over.
    virtual bool open(std::uint16_t port) = 0;
    // After an `open` that found no way: why, in the user's words (German), for the one report
    // that the relays are not switched.
    virtual std::string noWayReason() const = 0;
    // After an `open` that found a way: which (a device, a driver), for those who ask.
    virtual std::string wayName() const { return {}; }
    // `address` is the relay bank's value; its low 16 bits are the allowed port.
    virtual void write(std::int32_t address, std::uint8_t value) = 0;
};

}  // namespace kw
