#include "main/port/port_policy.hpp"

#include <algorithm>
#include <cstdio>

namespace kw {

std::optional<std::uint16_t> ioPortOf(std::int32_t address) {
    if (address >= 0 && address <= 0xFFFF) return static_cast<std::uint16_t>(address);
    // -10240 + 65536 gives 55296, which is D800 again.
    if (address >= -0x8000 && address < 0) return static_cast<std::uint16_t>(address + 0x10000);
    return std::nullopt;
}

namespace {

bool classicBase(std::uint16_t port) {
    return std::ranges::find(kClassicParallelPorts, port) != std::end(kClassicParallelPorts);
}

}  // namespace

bool parallelPortAt(std::uint16_t port, const std::vector<PortRange>& listed) {
    return classicBase(port) ||
           std::ranges::any_of(listed, [port](const PortRange& r) { return r.first == port; });
}

std::string addressHex(std::int32_t address) {
    if (const auto port = ioPortOf(address)) return portHex(*port);
    char text[16];
    // Going through 32 unsigned bits shows a negative address in two's complement: -40000 becomes
    // FFFF63C0.
    std::snprintf(text, sizeof text, "%04X",
                  static_cast<unsigned>(static_cast<std::uint32_t>(address)));
    return text;
}

PortPolicy::PortPolicy(PortDriver& driver, ReportService& report, Say say, bool simulatedOnly)
    : driver_(driver), report_(report), say_(std::move(say)), simulatedOnly_(simulatedOnly) {}

bool PortPolicy::allowed(std::int32_t address) {
    if (const auto known = verdicts_.find(address); known != verdicts_.end()) return known->second;
    const auto port = ioPortOf(address);
    bool ok = false;
    // A classic base passes without asking the driver for its list.
    if (port) ok = classicBase(*port) || parallelPortAt(*port, driver_.listedParallelPorts());
    // The verdict lasts as long as this object: a port the system lists only later stays refused.
    verdicts_[address] = ok;
    if (!ok) {
        const std::string why = !port           ? "liegt jenseits von FFFF, wo es keine Ports gibt"
                                : *port < 0x100 ? "gehört zur Hauptplatine"
                                                : "ist kein Parallelport";
        report_.report("Port " + addressHex(address) + " " + why +
                       "; dorthin wird nichts geschrieben. Die Adresse der Karte zeigt unter "
                       "Linux „cat /proc/ioports“ (Zeile „parport“), unter Windows der "
                       "Geräte-Manager (Anschlüsse, LPT1, Ressourcen); üblich sind 378, 278 "
                       "und 3BC.");
    }
    return ok;
}

void PortPolicy::writePort(std::int32_t address, std::uint8_t value) {
    if (way_ == Way::Unchosen && simulatedOnly_) {
        way_ = Way::Simulated;
        wayPort_ = portLow16(address);
        say_("port: simulated card for " + portHex(portLow16(address)) + " (" +
             kSimulatedCardVariable + " is set)");
    }
    if (way_ != Way::Simulated) {
        if (!allowed(address)) return;
        if (way_ == Way::Unchosen) {
            wayPort_ = *ioPortOf(address);
            way_ = driver_.open(wayPort_) ? Way::Hardware : Way::Simulated;
            // Chosen once, so said once: clicks from now on show on the card line only.
            if (way_ == Way::Simulated)
                report_.report(driver_.noWayReason() +
                               "; die Relais werden nicht geschaltet, die Ausgabe wird nur "
                               "angezeigt.");
        }
        if (way_ == Way::Hardware) {
            driver_.write(address, value);
            return;
        }
    }
    say_(simulatedCardLine(address, value));
}

CardWay PortPolicy::cardWay() const {
    using Kind = CardWay::Kind;
    if (simulatedOnly_) return {Kind::SimulatedAsked, wayPort_, {}};
    switch (way_) {
        case Way::Hardware:
            return {Kind::Hardware, wayPort_, driver_.wayName()};
        case Way::Simulated:
            return {Kind::SimulatedNoPort, wayPort_, driver_.noWayReason()};
        case Way::Unchosen:
            break;
    }
    return {};
}

}  // namespace kw
