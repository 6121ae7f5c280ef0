#include "platform/windows/port_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/simulated_card.hpp"

namespace kw {
namespace {

// The machine a PE file is built for (IMAGE_FILE_MACHINE_*), 0 when it is none.
WORD machineOf(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4096];
    DWORD n = 0;
    const BOOL ok = ReadFile(file, head, sizeof head, &n, nullptr);
    CloseHandle(file);
    if (!ok || n < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    const DWORD pe = head[0x3C] | (head[0x3D] << 8) | (head[0x3E] << 16) |
                     (static_cast<DWORD>(head[0x3F]) << 24);
    if (pe + 6 > n || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] || head[pe + 3])
        return 0;
    return static_cast<WORD>(head[pe + 4] | (head[pe + 5] << 8));
}

// Whether the driver beside the program is a library for the other word size.
bool besideProgramIsOtherMachine() {
    wchar_t exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring path(exe, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"dlportio.dll";
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    const WORD found = machineOf(path);
    return found != 0 && found != own;
}

}  // namespace

PortWindows::PortWindows(ReportService& report, std::function<void(const std::string&)> say)
    : report_(report), say_(std::move(say)) {}

PortWindows::~PortWindows() {
    if (library_) FreeLibrary(static_cast<HMODULE>(library_));
}

void PortWindows::choose() {
    if (simulatedCardForced()) {
        way_ = Way::Simulated;
        say_(std::string("port: simulated card (") + kSimulatedCardVariable + " is set)");
        return;
    }
    // The program's folder comes first in the search, then the system's folders and PATH.
    HMODULE library = LoadLibraryA(kPortDriverFile);
    FARPROC function = library ? GetProcAddress(library, kPortDriverFunction) : nullptr;
    if (function) {
        library_ = library;
        // The driver exports it as void __stdcall (int, unsigned char); GetProcAddress knows
        // no signatures.
        write_ = reinterpret_cast<WriteFunction>(reinterpret_cast<void (*)()>(function));
        way_ = Way::Driver;
        say_(std::string("port: ") + kPortDriverFile);
        return;
    }
    std::string missing = library
                              ? std::string(kPortDriverFunction) + " fehlt in " + kPortDriverFile
                              : std::string(kPortDriverFile) + " nicht gefunden";
    // The usual driver is a 32-bit library, which a 64-bit program cannot load (nor the other
    // way round): the user needs the other build, not another driver.
    if (!library && besideProgramIsOtherMachine())
        missing = std::string(kPortDriverFile) +
                  (sizeof(void*) == 8 ? " ist eine 32-Bit-Bibliothek; sie braucht Kanalwerk für "
                                        "32 Bit"
                                      : " ist eine 64-Bit-Bibliothek; sie braucht Kanalwerk für "
                                        "64 Bit");
    if (library) FreeLibrary(library);
    way_ = Way::Simulated;
    say_("port: simulated card (" + missing + ")");
    report_.report("Kanalwerk: " + missing +
                   "; die Relais werden nicht geschaltet, die Ausgabe wird nur angezeigt.");
}

void PortWindows::writePort(std::int32_t address, std::uint8_t value) {
    if (way_ == Way::Unchosen) choose();
    if (way_ == Way::Simulated) {
        say_(simulatedCardLine(address, value));
        return;
    }
    const std::uint16_t port = portLow16(address);
    if (port < kLowestCardPort) {
        if (!lowReported_)
            report_.report("Kanalwerk: Port " + portHex(port) +
                           " gehört zur Hauptplatine; an Adressen unter 0100 wird nichts "
                           "geschrieben.");
        lowReported_ = true;
        return;
    }
    write_(address, value);
}

}  // namespace kw
