// The relay card's port driver on Windows: the user's driver library, loaded on the first write
// the port rule lets through, from the program's folder or the system folder only; when none can
// be used, the rule above shows the simulated card. It lists the I/O ranges of the parallel
// ports (LPT) Windows knows of.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/port.hpp"

namespace kw {

// The classic driver's library and function.
inline constexpr const char* kPortDriverFile = "dlportio.dll";
inline constexpr const char* kPortDriverFunction = "DlPortWritePortUchar";
// The InpOut interface, one library per word size; it says whether its kernel driver is open.
#ifdef _WIN64
inline constexpr const char* kInpOutFile = "inpoutx64.dll";
#else
inline constexpr const char* kInpOutFile = "inpout32.dll";
#endif
inline constexpr const char* kInpOutWrite = "Out32";
inline constexpr const char* kInpOutOpen = "IsInpOutDriverOpen";

// Takes the current folder (a Downloads folder, a share) out of the DLL search for the whole
// process: only the program's folder and the system folder; the system DLLs loaded on their first
// call, only from the system folder. First thing in each program's main, before anything loads a
// library.
void limitDllSearchWindows();

class PortWindows : public PortDriver {
public:
    enum class Way { Unchosen, Driver, Simulated };
    enum class Library { None, InpOut, DlPortIo };

    // `say` carries the port's notes (standard error and the debugger).
    explicit PortWindows(std::function<void(const std::string&)> say);
    ~PortWindows() override;
    PortWindows(const PortWindows&) = delete;
    PortWindows& operator=(const PortWindows&) = delete;

    // The I/O ranges of the present devices of the Ports class whose port name is LPTn.
    std::vector<PortRange> listedParallelPorts() override;
    // The InpOut library first, as it can tell that its driver is open, then dlportio.dll;
    // says the full path of the one taken and why any found before it was not.
    bool open(std::uint16_t port) override;
    // Why no library could be taken: none found, a function missing, InpOut's driver not open,
    // a library for the other word size.
    std::string noWayReason() const override { return missing_; }
    // The file name of the library taken (the port line says its full path).
    std::string wayName() const override;
    // dlportio.dll gets the relay bank's value as it is, as it has always had it; InpOut the
    // port's 16 bits.
    void write(std::int32_t address, std::uint8_t value) override;
    Way way() const { return way_; }
    Library library() const { return taken_; }

private:
    using WriteFunction = void(__stdcall*)(int, unsigned char);
    using Out32Function = void(__stdcall*)(short, short);

    // A library found but not taken: why, in the user's words, and where it lies (when loaded).
    struct NotUsed {
        std::string why;
        std::string path;
    };
    bool takeInpOut(std::vector<NotUsed>& notUsed);
    bool takeDlPortIo(std::vector<NotUsed>& notUsed);

    std::function<void(const std::string&)> say_;
    std::string missing_;
    std::string path_;
    Way way_ = Way::Unchosen;
    Library taken_ = Library::None;
    void* library_ = nullptr;
    WriteFunction write_ = nullptr;
    Out32Function out32_ = nullptr;
};

}  // namespace kw
