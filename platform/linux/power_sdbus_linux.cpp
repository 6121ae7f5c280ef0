#include "platform/linux/power_sdbus_linux.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace kw {

namespace {

constexpr char kService[] = "org.freedesktop.login1";
constexpr char kPath[] = "/org/freedesktop/login1";
constexpr char kManager[] = "org.freedesktop.login1.Manager";
constexpr char kSignal[] = "PrepareForSleep";
constexpr char kBusName[] = "org.freedesktop.DBus";
constexpr char kOwnerRule[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.freedesktop.login1'";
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

// The unique name of logind's connection; empty while the name has no owner (or the bus does
// not say).
std::string askOwner(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
    const char* owner = nullptr;
    std::string found;
    if (askBus(bus, "GetNameOwner", "s", kService, &reply) &&
        sd_bus_message_read(reply, "s", &owner) >= 0 && owner)
        found = owner;
    sd_bus_message_unref(reply);
    return found;
}

bool logindActivatable(sd_bus* bus) {
    sd_bus_message* reply = nullptr;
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

std::chrono::steady_clock::time_point now() {
    return std::chrono::steady_clock::now();
}

}  // namespace

struct PowerSdbusLinux::Handlers {
    static int prepareForSleep(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
        auto* power = static_cast<PowerSdbusLinux*>(self);
        // The bus delivers a signal sent straight to this connection whatever the rule says,
        // and any account may send one: only logind's own connection is heard.
        const char* sender = sd_bus_message_get_sender(message);
        if (power->owner_.empty() || !sender || power->owner_ != sender) return 0;
        int sleeping = 0;
        // Only the signal's own signature counts, as a typed subscription would have it.
        if (!sd_bus_message_has_signature(message, "b") ||
            sd_bus_message_read(message, "b", &sleeping) < 0)
            return 0;
        if (power->callback_) power->callback_(sleeping != 0);
        return 0;
    }

    static int ownerChanged(sd_bus_message* message, void* self, sd_bus_error* /*error*/) {
        auto* power = static_cast<PowerSdbusLinux*>(self);
        const char* sender = sd_bus_message_get_sender(message);
        if (!sender || std::strcmp(sender, kBusName) != 0) return 0;
        const char* name = nullptr;
        const char* before = nullptr;
        const char* after = nullptr;
        if (sd_bus_message_read(message, "sss", &name, &before, &after) < 0 ||
            std::strcmp(name, kService) != 0)
            return 0;
        power->owner_ = after;
        return 0;
    }
};

PowerSdbusLinux::PowerSdbusLinux(Callback onPrepareForSleep)
    : PowerSdbusLinux(std::move(onPrepareForSleep), LineOut(writeStandardError)) {}

PowerSdbusLinux::PowerSdbusLinux(Callback onPrepareForSleep, std::ostream& log)
    : PowerSdbusLinux(std::move(onPrepareForSleep), streamLines(log)) {}

PowerSdbusLinux::PowerSdbusLinux(Callback onPrepareForSleep, LineOut log)
    : callback_(std::move(onPrepareForSleep)), log_(std::move(log)), address_(systemBusAddress()) {
    std::string why;
    if (subscribe(why) != Subscribed::Yes) {
        sayUnavailable(why);
        return;
    }
    if (owner_.empty() && !logindActivatable(bus_)) {
        sayUnavailable("no systemd-logind on the system bus");
        drop();
        return;
    }
    listening_ = true;
}

PowerSdbusLinux::~PowerSdbusLinux() {
    drop();
}

PowerSdbusLinux::Subscribed PowerSdbusLinux::subscribe(std::string& why) {
    // A connection of this object's own, not sd-bus's shared default one, opened from the
    // address as it stood at the start.
    const int opened = openBus(address_, &bus_);
    if (opened < 0) {
        why = "no system bus at " + address_ + " (" + std::strerror(-opened) + ")";
        return Subscribed::NoBus;
    }
    sd_bus_set_method_call_timeout(bus_, kCallTimeoutUs);
    // Both wait for the bus's answer: the rules stand when they return. The owner is followed
    // from before it is asked for, so that no change between the two is missed.
    int r = sd_bus_add_match(bus_, &ownerMatch_, kOwnerRule, &Handlers::ownerChanged, this);
    if (r >= 0)
        r = sd_bus_match_signal(bus_, &match_, kService, kPath, kManager, kSignal,
                                &Handlers::prepareForSleep, this);
    if (r < 0) {
        // The connection may have been refused only now, at the greeting.
        why = std::string("cannot subscribe to PrepareForSleep (") + std::strerror(-r) + ")";
        drop();
        return Subscribed::NoMatch;
    }
    owner_ = askOwner(bus_);
    return Subscribed::Yes;
}

void PowerSdbusLinux::drop() {
    match_ = sd_bus_slot_unref(match_);
    ownerMatch_ = sd_bus_slot_unref(ownerMatch_);
    bus_ = sd_bus_flush_close_unref(bus_);
    owner_.clear();
    listening_ = false;
}

void PowerSdbusLinux::sayUnavailable(const std::string& why) {
    if (saidUnavailable_) return;
    saidUnavailable_ = true;
    log_("power: " + why + ": running without standby handling\n");
}

void PowerSdbusLinux::lost(int error) {
    log_(std::string("power: the system bus went away (") + std::strerror(-error) +
         "): connecting again\n");
    drop();
    retryPause_.reset();
    retryAt_ = now() + retryPause_.next();
}

void PowerSdbusLinux::retry() {
    std::string why;
    if (subscribe(why) == Subscribed::Yes) {
        // logind may come later than the bus: its name's owner is followed from here on.
        listening_ = true;
        retryAt_.reset();
        log_("power: on the system bus again\n");
        return;
    }
    retryAt_ = now() + retryPause_.next();
}

int PowerSdbusLinux::fd() const {
    return bus_ ? sd_bus_get_fd(bus_) : -1;
}

short PowerSdbusLinux::events() const {
    const int wanted = bus_ ? sd_bus_get_events(bus_) : 0;
    return static_cast<short>(wanted > 0 ? wanted : 0);
}

int PowerSdbusLinux::timeoutMs() const {
    if (!bus_) {
        if (!retryAt_) return -1;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*retryAt_ - now());
        return left.count() > 0 ? static_cast<int>(left.count()) : 0;
    }
    std::uint64_t until = 0;
    if (sd_bus_get_timeout(bus_, &until) <= 0 || until == std::numeric_limits<std::uint64_t>::max())
        return -1;
    // An absolute CLOCK_MONOTONIC time in microseconds, the clock of steady_clock here.
    const auto current = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(now().time_since_epoch()).count());
    if (until <= current) return 0;
    const std::uint64_t ms = (until - current + 999) / 1000;
    return ms > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
               ? std::numeric_limits<int>::max()
               : static_cast<int>(ms);
}

bool PowerSdbusLinux::process() {
    if (!bus_) {
        if (!retryAt_) return false;
        if (now() >= *retryAt_) retry();
        return true;
    }
    for (;;) {
        const int r = sd_bus_process(bus_, nullptr);
        if (r == 0) return true;
        if (r < 0) {
            // Without this the loop would wake for a dead descriptor without end.
            lost(r);
            return true;
        }
    }
}

}  // namespace kw
