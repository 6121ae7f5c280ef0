// The start-up's port writes made before the window and its toolkit exist, and the port the form
// writes through afterwards: the card gets each byte of the start once, in the start-up's order,
// and the reports those writes gave come when the start-up reaches them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "main/core/relay_bank.hpp"
#include "platform/port.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"

namespace kw {

// The argument text the start-up works from: the control switches taken out, as they act on
// this start alone once it is done.
std::string startArguments(std::string_view argumentText);

// Whether the start's writes come before the window and the toolkit: a second instance writes
// nothing, and with -wait the pause comes before any write. `arguments` as startArguments gives.
bool writesBeforeWindow(std::string_view arguments, bool anotherInstanceRuns);

// The start state as the start-up takes it: "-state:" when given, else the stored default, read
// only then. `arguments` without the control switches.
std::int32_t startStateOf(std::string_view arguments, const std::function<std::string()>& stored);

// Channel `index`'s step of the start-up on the relays: on when the start state says so, then
// its change run once more, on or off.
void startChannel(RelayBank& bank, int index, std::int32_t startState);

// Reports kept until someone is there to make them; from then on passed straight on.
class HeldReports : public ReportService {
public:
    void report(const std::string& message) override;
    // The reports kept so far, taken out.
    std::vector<std::string> take();
    void passTo(ReportService& target) { target_ = &target; }

private:
    std::vector<std::string> held_;
    ReportService* target_ = nullptr;
};

// One write of the start, with the reports the port gave on it and the way it left the card in.
struct StartWrite {
    std::int32_t address = 0;
    std::uint8_t value = 0;
    std::vector<std::string> reports;
    CardWay way;
};

struct StartWrites {
    CardWay before;  // the way as the port told it before the first write
    std::vector<StartWrite> writes;
};

// The start-up's writes on the relays, made through `port` from the settings in `file` and the
// argument text (without the control switches), as the start-up makes them. `port` reports to
// `reports`, which holds them for the write they came with.
StartWrites writeStartState(std::string_view arguments, ProfileStore& profile,
                            const std::string& file, PortService& port, HeldReports& reports);

// The port of the form after the start's writes were made: while the start-up repeats them, each
// in its turn, it passes them over and makes their reports instead; any other write, and every
// write once the start-up is done, goes to the port.
class HandedOverPort : public PortService {
public:
    HandedOverPort(PortService& port, StartWrites made, ReportService& report);
    void writePort(std::int32_t address, std::uint8_t value) override;
    CardWay cardWay() const override;
    // The start-up has ended: nothing is passed over from now on.
    void startDone();

private:
    void giveUp();

    PortService& port_;
    StartWrites made_;
    ReportService& report_;
    std::size_t next_ = 0;
    bool done_ = false;
};

}  // namespace kw
