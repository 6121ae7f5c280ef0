#include "platform/sim/sim_port.hpp"

#include "platform/sim/virtual_clock.hpp"

namespace kw::sim {

void SimPort::writePort(std::int32_t address, std::uint8_t value) {
    writes_.push_back({address, value, clock_ ? clock_->now() : 0});
}

std::vector<int> SimPort::values() const {
    std::vector<int> v;
    for (const auto& w : writes_)
        v.push_back(w.value);
    return v;
}

}  // namespace kw::sim
