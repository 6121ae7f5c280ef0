// Standby notices from systemd-logind on the system bus, through sd-bus: the companion's client,
// which waits in a plain poll loop and so needs no toolkit while the machine sleeps.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace kw {

class PowerSdbusLinux {
public:
    using Callback = std::function<void(bool sleeping)>;

    // Subscribes to PrepareForSleep on the bus named by DBUS_SYSTEM_BUS_ADDRESS, else the
    // standard system bus. When the constructor returns, the bus has the subscription: a lock
    // may be let go after it without losing the next notice. Without a bus or without logind
    // the object does nothing and says so once on `log`.
    PowerSdbusLinux(Callback onPrepareForSleep, std::ostream& log);
    explicit PowerSdbusLinux(Callback onPrepareForSleep);  // reports on standard error
    ~PowerSdbusLinux();
    PowerSdbusLinux(const PowerSdbusLinux&) = delete;
    PowerSdbusLinux& operator=(const PowerSdbusLinux&) = delete;

    bool listening() const { return listening_; }

    // What a poll loop waits on: the connection's descriptor (-1 when there is nothing to wait
    // for), the poll events it needs now, and how long at most to wait (-1: no limit).
    int fd() const;
    short events() const;
    int timeoutMs() const;
    // Handles whatever the connection has ready, callbacks included. A connection that is gone
    // is said once on the log and dropped: false from then on, and fd() is -1.
    bool process();

private:
    struct Signal;  // the handler sd-bus calls
    void sayUnavailable(const std::string& why);
    void drop();

    Callback callback_;
    std::ostream& log_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    bool listening_ = false;
    bool saidUnavailable_ = false;
};

}  // namespace kw
