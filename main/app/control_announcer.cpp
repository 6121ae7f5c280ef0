#include "main/app/control_announcer.hpp"

#include <utility>

#include "main/app/control_table.hpp"
#include "main/app/main_form.hpp"

namespace kw {

ControlAnnouncer::ControlAnnouncer(MainForm& form, TimerService& timers, Announce announce)
    : form_(form), announce_(std::move(announce)), said_(relayState(form)) {
    after_ = timers.createTimer([this] { now(); });
    watchRelayState(form_, [this] { changed(); });
}

void ControlAnnouncer::changed() {
    if (pending_) return;
    pending_ = true;
    after_->start(0);
}

void ControlAnnouncer::now() {
    after_->stop();
    pending_ = false;
    RelayState state = relayState(form_);
    const RelayState before = std::exchange(said_, std::move(state));
    announce_(before, said_);
}

std::vector<std::string_view> changedBusProperties(const RelayState& before,
                                                   const RelayState& now) {
    std::vector<std::string_view> changed;
    for (const ControlBusProperty& property : controlBusProperties())
        if (property.differs(before, now)) changed.push_back(property.name);
    return changed;
}

}  // namespace kw
