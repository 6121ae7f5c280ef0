// The relay card's port: one byte to one I/O address, outcome not examined.
#pragma once

#include <cstdint>

namespace kw {

class PortService {
public:
    virtual ~PortService() = default;
    // Address as the signed 32-bit value the relay bank computed; a driver that needs an
    // unsigned I/O address takes its low 16 bits.
    virtual void writePort(std::int32_t address, std::uint8_t value) = 0;
};

}  // namespace kw
