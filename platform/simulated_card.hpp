// The simulated relay card's line, the same on every platform: what the card would show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace kw {

// "card 0378 <- 5 [#.#.....]": the low 16 bits of the address as four upper-case hexadecimal
// digits, the byte in decimal, channels 1 to 8 (bit 0 first) as '#' on and '.' off. Scripts
// read this line: keep it as it is.
inline std::string simulatedCardLine(std::int32_t address, std::uint8_t value) {
    char port[8];
    std::snprintf(port, sizeof port, "%04X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(address) & 0xFFFFu));
    std::string channels(8, '.');
    for (int i = 0; i < 8; ++i)
        if (value & (1u << i)) channels[static_cast<std::size_t>(i)] = '#';
    return std::string("card ") + port + " <- " + std::to_string(value) + " [" + channels + "]";
}

}  // namespace kw
