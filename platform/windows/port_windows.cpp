#include "platform/windows/port_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/simulated_card.hpp"

namespace kw {
namespace {

bool simulatedForced() {
    const char* forced = std::getenv(kSimulatedCardVariableWindows);
    return forced && *forced && std::string_view(forced) != "0";
}

std::uint16_t low16(std::int32_t address) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(address) & 0xFFFFu);
}

std::string hex4(std::uint16_t port) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(port));
    return buf;
}

}  // namespace

PortWindows::PortWindows(ReportService& report, std::function<void(const std::string&)> say)
    : report_(report), say_(std::move(say)) {}

PortWindows::~PortWindows() {
    if (library_) FreeLibrary(static_cast<HMODULE>(library_));
}

void PortWindows::choose() {
    if (simulatedForced()) {
        way_ = Way::Simulated;
        say_(std::string("port: simulated card (") + kSimulatedCardVariableWindows + " is set)");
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
    const std::string missing =
        library ? std::string(kPortDriverFunction) + " fehlt in " + kPortDriverFile
                : std::string(kPortDriverFile) + " nicht gefunden";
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
    const std::uint16_t port = low16(address);
    if (port < kLowestCardPort) {
        if (!lowReported_)
            report_.report("Kanalwerk: Port " + hex4(port) +
                           " gehört zur Hauptplatine; an Adressen unter 0100 wird nichts "
                           "geschrieben.");
        lowReported_ = true;
        return;
    }
    write_(address, value);
}

}  // namespace kw
