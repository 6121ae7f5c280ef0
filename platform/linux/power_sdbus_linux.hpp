// Standby notices from systemd-logind on the system bus, through sd-bus: the companion's client,
// which waits in a plain poll loop and so needs no toolkit while the machine sleeps.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/linux/line_out_linux.hpp"
#include "platform/linux/retry_pause_linux.hpp"

struct sd_bus;
struct sd_bus_slot;

namespace kw {

class PowerSdbusLinux {
public:
    using Callback = std::function<void(bool sleeping)>;

    // Subscribes to PrepareForSleep on the bus named by DBUS_SYSTEM_BUS_ADDRESS, else the
    // standard system bus. When the constructor returns, the bus has the subscription: a lock
    // may be let go after it without losing the next notice. Without a bus or without logind
    // the object does nothing and says so once on `log`. Only a notice sent by the connection
    // that owns logind's name counts: on the system bus every account may send signals.
    PowerSdbusLinux(Callback onPrepareForSleep, std::ostream& log);
    explicit PowerSdbusLinux(Callback onPrepareForSleep);  // reports on standard error
    PowerSdbusLinux(Callback onPrepareForSleep, LineOut log);
    ~PowerSdbusLinux();
    PowerSdbusLinux(const PowerSdbusLinux&) = delete;
    PowerSdbusLinux& operator=(const PowerSdbusLinux&) = delete;

    bool listening() const { return listening_; }
    // The unique name of logind's connection as last heard; empty while nobody owns the name.
    const std::string& logindOwner() const { return owner_; }

    // What a poll loop waits on: the connection's descriptor (-1 when there is none), the poll
    // events it needs now, and how long at most to wait (-1: no limit).
    int fd() const;
    short events() const;
    int timeoutMs() const;
    // Handles whatever the connection has ready, callbacks included. A bus that goes away is
    // said on the log and connected to again, after a pause that grows up to a few seconds:
    // the system bus may be restarted while the machine is awake. False only when there is
    // nothing left to wait for (there was no bus or no logind at the start).
    bool process();

    // The pauses between attempts to reach a bus that went away.
    static constexpr std::chrono::milliseconds kFirstRetry = RetryPause::kFirst;
    static constexpr std::chrono::milliseconds kLongestRetry = RetryPause::kLongest;

private:
    struct Handlers;  // what sd-bus calls
    enum class Subscribed { Yes, NoBus, NoMatch };
    Subscribed subscribe(std::string& why);
    void sayUnavailable(const std::string& why);
    void lost(int error);
    void retry();
    void drop();

    Callback callback_;
    LineOut log_;
    std::string address_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot* match_ = nullptr;
    sd_bus_slot* ownerMatch_ = nullptr;
    std::string owner_;
    bool listening_ = false;
    bool saidUnavailable_ = false;
    std::optional<std::chrono::steady_clock::time_point> retryAt_;
    RetryPause retryPause_;
};

}  // namespace kw
