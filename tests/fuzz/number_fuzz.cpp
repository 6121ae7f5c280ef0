// Any text typed into the output field: no crash, and the card only ever receives the byte that
// the text reads as.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "main/core/relay_bank.hpp"
#include "main/text/number.hpp"
#include "platform/sim/sim_port.hpp"
#include "platform/sim/virtual_clock.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double number = kw::NumberFromText(text);
    const auto whole = kw::toInt32(number);
    const auto byte = kw::toByte(number);
    if (byte && (!whole || *whole != *byte)) std::abort();

    kw::sim::VirtualClock clock;
    kw::sim::SimPort port;
    kw::RelayBank bank(port, clock);
    bank.txtOutput = text;
    if (text != "0") {
        if (port.writes().size() != (byte ? 1u : 0u)) std::abort();
        if (byte && port.writes()[0].value != *byte) std::abort();
    }
    // A channel switched on top of whatever was typed writes what the new text reads as, and
    // switches no relay but its own: the text holds a byte again, and only the channel's bit
    // differs from the byte the card had.
    port.clear();
    const int channel = static_cast<int>(size % 8);
    const int bit = 1 << channel;
    const int card = bank.lastByte();
    bank.ToggleChannel(channel);
    const auto after = kw::toByte(kw::NumberFromText(bank.txtOutput.get()));
    if (!after || (*after | bit) != (card | bit)) std::abort();
    for (const auto& w : port.writes())
        if (w.value != *after) std::abort();
    return 0;
}
