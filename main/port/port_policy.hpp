// Where the card's byte may reach hardware, and the simulated card: one rule for every system,
// above a driver that only opens and writes. A planted or mistyped address must not reach the
// chipset's reset control, the PCI configuration ports, a serial port or a disk controller.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/port.hpp"
#include "platform/process.hpp"
#include "platform/simulated_card.hpp"

namespace kw {

// Where the PC's parallel ports sit by tradition: each the data register, followed by status and
// control, which this program does not use.
inline constexpr std::uint16_t kClassicParallelPorts[] = {0x378, 0x278, 0x3BC};

// The I/O port a relay bank address means: 0000..FFFF as it is, and -32768..-1 as the four
// digits typed (the reader takes 8000..FFFF for a signed 16-bit number: D800 reads -10240).
// Anything else is no I/O address: 10CF9 is not 0CF9.
std::optional<std::uint16_t> ioPortOf(std::int32_t address);

// A parallel port's data register: a classic base, or the first address of a range the system
// lists for a parallel-port device (the registers after it are the same port's status and
// control, or its extended ones).
bool parallelPortAt(std::uint16_t port, const std::vector<PortRange>& listed);

// The address as the reports show it: the port's four digits, or all digits of what is none.
std::string addressHex(std::int32_t address);

class PortPolicy : public PortService {
public:
    enum class Way { Unchosen, Hardware, Simulated };
    using Say = std::function<void(const std::string&)>;

    // `say` carries the simulated card's lines and the notes on the way taken (standard error);
    // `report` tells the user of an address that is dropped, and once that the card is simulated
    // for want of hardware (not when the simulation is asked for: that is a choice).
    PortPolicy(PortDriver& driver, ReportService& report, Say say,
               bool simulatedOnly = simulatedCardForced());

    // The simulated card shows every write, whatever the address. Towards hardware, an address
    // that can be no parallel port is dropped and reported once; it chooses no way, so that a
    // stray first address does not rule out the card's own device.
    void writePort(std::int32_t address, std::uint8_t value) override;

    Way way() const { return way_; }
    // The way with why: the simulated card asked for (from the start), or taken for want of a
    // port.
    CardWay cardWay() const override;

private:
    bool allowed(std::int32_t address);

    PortDriver& driver_;
    ReportService& report_;
    Say say_;
    bool simulatedOnly_;
    Way way_ = Way::Unchosen;
    std::uint16_t wayPort_ = 0;
    std::map<std::int32_t, bool> verdicts_;  // each address judged, and reported, once
};

}  // namespace kw
