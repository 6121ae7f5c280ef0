// The simulated relay card's line, the same on every platform: what the card would show.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kw {

// Set to anything but "" or "0", it keeps the program on the simulated card, so that tests and
// demonstrations on a machine with a real card do not switch its relays.
inline constexpr const char* kSimulatedCardVariable = "KW_SIMULATED_CARD";

inline bool simulatedCardForced() {
    const char* forced = std::getenv(kSimulatedCardVariable);
    return forced && *forced && std::string_view(forced) != "0";
}

// The I/O address a driver writes to: the low 16 bits of the relay bank's signed value.
inline std::uint16_t portLow16(std::int32_t address) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(address) & 0xFFFFu);
}

// As the card line and the reports show an address: four upper-case hexadecimal digits.
inline std::string portHex(std::uint16_t port) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(port));
    return text;
}

// "card 0378 <- 5 [#.#.....]": the low 16 bits of the address as four upper-case hexadecimal
// digits, the byte in decimal, channels 1 to 8 (bit 0 first) as '#' on and '.' off. Scripts
// read this line: keep it as it is.
inline std::string simulatedCardLine(std::int32_t address, std::uint8_t value) {
    std::string channels(8, '.');
    for (int i = 0; i < 8; ++i)
        if (value & (1u << i)) channels[static_cast<std::size_t>(i)] = '#';
    return "card " + portHex(portLow16(address)) + " <- " + std::to_string(value) + " [" +
           channels + "]";
}

}  // namespace kw
