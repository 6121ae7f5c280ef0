// The relay card's port on Windows: the user's port driver "dlportio.dll", loaded by name on the
// first write, or, when it or its function is missing, a simulated card that shows every write.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/port.hpp"
#include "platform/process.hpp"

namespace kw {

inline constexpr const char* kPortDriverFile = "dlportio.dll";
inline constexpr const char* kPortDriverFunction = "DlPortWritePortUchar";

class PortWindows : public PortService {
public:
    enum class Way { Unchosen, Driver, Simulated };

    // `report` tells the user, once, that the driver is missing; `say` carries the simulated
    // card's lines and the port's notes (standard error and the debugger).
    PortWindows(ReportService& report, std::function<void(const std::string&)> say);
    ~PortWindows() override;
    PortWindows(const PortWindows&) = delete;
    PortWindows& operator=(const PortWindows&) = delete;

    void writePort(std::int32_t address, std::uint8_t value) override;
    Way way() const { return way_; }

private:
    using WriteFunction = void(__stdcall*)(int, unsigned char);

    void choose();

    ReportService& report_;
    std::function<void(const std::string&)> say_;
    Way way_ = Way::Unchosen;
    void* library_ = nullptr;
    WriteFunction write_ = nullptr;
    bool lowReported_ = false;
};

}  // namespace kw
