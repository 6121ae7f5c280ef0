#include "platform/linux/power_sdbus_linux.hpp"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>

namespace kw {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSignal[] = "PrepareForSleep";
constexpr std::uint64_t kCallTimeoutUs = 3'000'000;  // a hung bus must not hold up the start

// As the main program's client has it: an empty variable means the standard bus too, so both
// programs always listen on the same bus.
std::string systemBusAddress() {
    const char* named = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    return named && *named ? named : "unix:path=/run/dbus/system_bus_socket";
}

int openBus(const std::string& address, sd_bus** bus) {
    int r = sd_bus_new(bus);
    if (r < 0) return r;
    if ((r = sd_bus_set_address(*bus, address.c_str())) < 0 ||
        (r = sd_bus_set_bus_client(*bus, 1)) < 0 || (r = sd_bus_start(*bus)) < 0)
        *bus = sd_bus_unref(*bus);
    return r;
}

// Asks the bus daemon; a yes or no only when it answered.
bool askBus(sd_bus* bus, const char* method, const char* signature, const char* argument,
            sd_bus_message** reply) {
    return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", method, nullptr, reply, signature,
                              argument) >= 0;
}

bool logindPresent(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    int owned = 0;
    const bool answered = askBus(bus, "NameHasOwner", "s", kService, &reply) &&
                          sd_bus_message_read(reply, "b", &owned) >= 0;
    sd_bus_message_unref(reply);
    if (!answered) return false;
    if (owned) return true;
    reply = nullptr;
    bool activatable = false;
    if (askBus(bus, "ListActivatableNames", nullptr, nullptr, &reply) &&
        sd_bus_message_enter_container(reply, 'a', "s") >= 0) {
        const char* name = nullptr;
        while (!activatable && sd_bus_message_read(reply, "s", &name) > 0)
            activatable = std::strcmp(name, kService) == 0;
    }
    sd_bus_message_unref(reply);
    return activatable;
}

}  // namespace

struct PowerSdbusLinux::Signal {
    static int handle(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
        auto* power = static_cast<PowerSdbusLinux*>(self);
        int sleeping = 0;
        // Only the signal's own signature counts, as a typed subscription would have it.
        if (!sd_bus_message_has_signature(message, "b") ||
            sd_bus_message_read(message, "b", &sleeping) < 0)
            return 0;
        if (power->callback_) power->callback_(sleeping != 0);
        return 0;
    }
};

PowerSdbusLinux::PowerSdbusLinux(Callback onPrepareForSleep)
    : PowerSdbusLinux(std::move(onPrepareForSleep), std::cerr) {}

PowerSdbusLinux::PowerSdbusLinux(Callback onPrepareForSleep, std::ostream& log)
    : callback_(std::move(onPrepareForSleep)), log_(log) {
    // A connection of this object's own, not sd-bus's shared default one, opened from the
    // address as it stands now.
    const std::string address = systemBusAddress();
    const int opened = openBus(address, &bus_);
    if (opened < 0) {
        sayUnavailable("no system bus at " + address + " (" + std::strerror(-opened) + ")");
        return;
    }
    sd_bus_set_method_call_timeout(bus_, kCallTimeoutUs);
    // Waits for the bus's answer: the rule stands when this returns.
    const int r = sd_bus_match_signal(bus_, &match_, kService, kPath, kManager, kSignal,
                                      &Signal::handle, this);
    if (r < 0) {
        // The connection may have been refused only now, at the greeting.
        sayUnavailable(std::string("cannot subscribe to PrepareForSleep (") + std::strerror(-r) +
                       ")");
        drop();
        return;
    }
    if (!logindPresent(bus_)) {
        sayUnavailable("no systemd-logind on the system bus");
        drop();
        return;
    }
    listening_ = true;
}

PowerSdbusLinux::~PowerSdbusLinux() {
    drop();
}

void PowerSdbusLinux::drop() {
    match_ = sd_bus_slot_unref(match_);
    bus_ = sd_bus_flush_close_unref(bus_);
    listening_ = false;
}

void PowerSdbusLinux::sayUnavailable(const std::string& why) {
    if (saidUnavailable_) return;
    saidUnavailable_ = true;
    log_ << "power: " + why + ": running without standby handling\n" << std::flush;
}

int PowerSdbusLinux::fd() const {
    return bus_ ? sd_bus_get_fd(bus_) : -1;
}

short PowerSdbusLinux::events() const {
    const int wanted = bus_ ? sd_bus_get_events(bus_) : 0;
    return static_cast<short>(wanted > 0 ? wanted : 0);
}

int PowerSdbusLinux::timeoutMs() const {
    std::uint64_t until = 0;
    if (!bus_ || sd_bus_get_timeout(bus_, &until) <= 0 ||
        until == std::numeric_limits<std::uint64_t>::max())
        return -1;
    // An absolute CLOCK_MONOTONIC time in microseconds, the clock of steady_clock here.
    const auto now =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now().time_since_epoch())
                                       .count());
    if (until <= now) return 0;
    const std::uint64_t ms = (until - now + 999) / 1000;
    return ms > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(ms);
}

bool PowerSdbusLinux::process() {
    if (!bus_) return false;
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r == 0) return true;
        if (r < 0) {
            // Without this the loop would wake for a dead descriptor without end.
            sayUnavailable(std::string("the system bus went away (") + std::strerror(-r) + ")");
            drop();
            return false;
        }
    }
}

}  // namespace kw
