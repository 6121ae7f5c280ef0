// A relay card that records every write, in order, with the virtual time it came at.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/port.hpp"

namespace kw::sim {

class VirtualClock;

struct PortWrite {
    std::int32_t address;
    std::uint8_t value;
    std::int64_t atMs;
    bool operator==(const PortWrite& o) const { return address == o.address && value == o.value; }
};

class SimPort : public PortService {
public:
    explicit SimPort(const VirtualClock* clock = nullptr) : clock_(clock) {}
    void writePort(std::int32_t address, std::uint8_t value) override;
    CardWay cardWay() const override { return way; }
    // The way the card says it takes, from the next write on.
    CardWay way{CardWay::Kind::Hardware, 0x378, "/dev/parport0"};

    const std::vector<PortWrite>& writes() const { return writes_; }
    std::vector<int> values() const;  // the bytes alone, for compact expectations
    void clear() { writes_.clear(); }

private:
    const VirtualClock* clock_;
    std::vector<PortWrite> writes_;
};

// A port that does nothing, for benchmarks.
class NullPort : public PortService {
public:
    void writePort(std::int32_t, std::uint8_t) override {}
};

}  // namespace kw::sim
