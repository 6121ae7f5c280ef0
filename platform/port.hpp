// The relay card's port: one byte to one I/O address, outcome not examined.
#pragma once

#include <cstdint>

namespace kw {

// Below 0x100 sit the system board's own devices (DMA and interrupt controllers, timer, CMOS
// clock), where no parallel port card can sit, and where a half-typed port text ("", "3", "37")
// points. A driver that reaches hardware drops a write there (low 16 bits) and says so once.
inline constexpr std::uint16_t kLowestCardPort = 0x100;

class PortService {
public:
    virtual ~PortService() = default;
    // Address as the signed 32-bit value the relay bank computed; a driver that needs an
    // unsigned I/O address takes its low 16 bits.
    virtual void writePort(std::int32_t address, std::uint8_t value) = 0;
};

}  // namespace kw
