// What the programs outside hear of the relays: the changes of one event gathered and said once,
// after it, whatever made them (a click, a blink tick, "Alle einschalten", a command). The session
// bus and MQTT each listen through one of these.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "main/app/control.hpp"
#include "platform/timer.hpp"

namespace kw {

class ControlAnnouncer {
public:
    // `announce` runs on the user-interface thread once the event that changed something is over,
    // with what was said last and what holds now.
    using Announce = std::function<void(const RelayState& said, const RelayState& now)>;
    ControlAnnouncer(MainForm& form, TimerService& timers, Announce announce);
    ControlAnnouncer(const ControlAnnouncer&) = delete;
    ControlAnnouncer& operator=(const ControlAnnouncer&) = delete;

    // Says what changed at once instead of after the event: the answer to a command goes out
    // before the events that wait behind it.
    void now();
    // Something the listener tells beyond the relay state changed (a name field left, a blink
    // membership): it hears of it after the event too.
    void changed();
    const RelayState& said() const { return said_; }

private:
    MainForm& form_;
    Announce announce_;
    std::unique_ptr<PeriodicTimer> after_;
    RelayState said_;
    bool pending_ = false;
};

// The bus properties whose values differ between two states, in the table's order.
std::vector<std::string_view> changedBusProperties(const RelayState& before, const RelayState& now);

}  // namespace kw
