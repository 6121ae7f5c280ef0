// The eight relay channels, the output byte and the port address as the window holds them,
// and the chain from a channel change to the port write.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "main/core/blink_timer.hpp"
#include "main/core/value.hpp"
#include "platform/port.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace kw {

inline constexpr int kChannels = 8;
// The port field's text before anything is read or typed: the usual first parallel port.
inline constexpr std::string_view kInitialPort = "378";

class RelayBank {
public:
    RelayBank(PortService& port, TimerService& timers);
    RelayBank(const RelayBank&) = delete;
    RelayBank& operator=(const RelayBank&) = delete;
    // Where a port text that names no address is reported; without it, nothing is said.
    void reportTo(ReportService& report) { report_ = &report; }

    std::array<Value<int>, kChannels> chkChannel;           // 0 off, 1 on
    Value<std::string> txtOutput{"0"};                      // the only store of the output byte
    Value<std::string> txtPort{std::string(kInitialPort)};  // hexadecimal digits, no prefix
    std::array<Value<bool>, kChannels> mnuChannelChecked;
    BlinkTimer timBlink;
    BlinkTimer timBlink1;

    void ChannelChanged(int index);
    void WritePort();
    void ToggleChannel(int index);
    void allOn();
    void allOff();

    // The byte of the last output text that held one: what WritePort last handed on to the
    // port. A text that holds no byte never reaches the card, so the card still has this one.
    // Before any output text changed it is 0, the byte of the initial text.
    std::uint8_t lastByte() const { return lastByte_; }
    // The output as the handoff carries it: the card's byte in decimal, so a restart brings back
    // what the card has and not a number it never got; `leftOut` bits are handed over off.
    std::string outputToHandOver(std::uint8_t leftOut = 0) const;

private:
    void reportPortText();

    PortService& port_;
    std::uint8_t lastByte_ = 0;
    ReportService* report_ = nullptr;
    std::string reportedPort_;  // the port text last reported, said once however often written
};

}  // namespace kw
