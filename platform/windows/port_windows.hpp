// The relay card's port driver on Windows: the user's "dlportio.dll", loaded by name on the first
// write the port rule lets through; when it or its function is missing, the rule above shows the
// simulated card. It lists the I/O ranges of the parallel ports (LPT) Windows knows of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/port.hpp"

namespace kw {

inline constexpr const char* kPortDriverFile = "dlportio.dll";
inline constexpr const char* kPortDriverFunction = "DlPortWritePortUchar";

class PortWindows : public PortDriver {
public:
    enum class Way { Unchosen, Driver, Simulated };

    // `say` carries the port's notes (standard error and the debugger).
    explicit PortWindows(std::function<void(const std::string&)> say);
    ~PortWindows() override;
    PortWindows(const PortWindows&) = delete;
    PortWindows& operator=(const PortWindows&) = delete;

    // The I/O ranges of the present devices of the Ports class whose port name is LPTn.
    std::vector<PortRange> listedParallelPorts() override;
    bool open(std::uint16_t port) override;
    // The driver or its function missing, or a driver for the other word size.
    std::string noWayReason() const override { return missing_; }
    std::string wayName() const override;
    // The relay bank's value goes to the driver as it is, as the driver has always had it.
    void write(std::int32_t address, std::uint8_t value) override;
    Way way() const { return way_; }

private:
    using WriteFunction = void(__stdcall*)(int, unsigned char);

    std::function<void(const std::string&)> say_;
    std::string missing_;
    Way way_ = Way::Unchosen;
    void* library_ = nullptr;
    WriteFunction write_ = nullptr;
};

}  // namespace kw
