#include "main/app/start_writes.hpp"

#include <memory>
#include <utility>

#include "main/app/control_switches.hpp"
#include "main/app/setting_keys.hpp"
#include "main/app/start_switches.hpp"
#include "main/settings/settings.hpp"
#include "main/standby/switches.hpp"
#include "main/text/number.hpp"

namespace kw {

namespace {

// The bank of the early writes starts its blink timers as every bank does; they never tick, as
// this bank is gone before anything could.
class UnusedTimers : public TimerService {
    class Unused : public PeriodicTimer {
        void start(std::int32_t) override {}
        void stop() override {}
    };

public:
    std::unique_ptr<PeriodicTimer> createTimer(std::function<void()>) override {
        return std::make_unique<Unused>();
    }
};

// Each write recorded with what the port said on it.
class RecordingPort : public PortService {
public:
    RecordingPort(PortService& port, HeldReports& reports, StartWrites& made)
        : port_(port), reports_(reports), made_(made) {}
    void writePort(std::int32_t address, std::uint8_t value) override {
        port_.writePort(address, value);
        made_.writes.push_back({address, value, reports_.take(), port_.cardWay()});
    }
    CardWay cardWay() const override { return port_.cardWay(); }

private:
    PortService& port_;
    HeldReports& reports_;
    StartWrites& made_;
};

}  // namespace

std::string startArguments(std::string_view argumentText) {
    return controlSwitches(argumentText).present() ? withoutControlSwitches(argumentText)
                                                   : std::string(argumentText);
}

bool writesBeforeWindow(std::string_view arguments, bool anotherInstanceRuns) {
    return !anotherInstanceRuns && !hasWaitSwitch(arguments);
}

std::int32_t startStateOf(std::string_view arguments, const std::function<std::string()>& stored) {
    const auto stateText = stateSwitchValue(arguments);
    return startStateFromNumber(NumberFromText(stateText ? *stateText : stored()));
}

void startChannel(RelayBank& bank, int index, std::int32_t startState) {
    if ((startState & (std::int32_t{1} << index)) != 0) bank.chkChannel[index] = 1;
    bank.ChannelChanged(index);
}

void HeldReports::report(const std::string& message) {
    if (target_)
        target_->report(message);
    else
        held_.push_back(message);
}

std::vector<std::string> HeldReports::take() {
    return std::exchange(held_, {});
}

StartWrites writeStartState(std::string_view arguments, ProfileStore& profile,
                            const std::string& file, PortService& port, HeldReports& reports) {
    Settings settings(profile);
    const auto read = [&settings, &file](Setting setting) {
        const SettingKey& key = settingKey(setting);
        return settings.ReadSetting(file, std::string(key.section), settingKeyName(key, 0),
                                    key.fallback);
    };
    StartWrites made;
    made.before = port.cardWay();
    RecordingPort recording(port, reports, made);
    UnusedTimers timers;
    RelayBank bank(recording, timers);
    bank.txtPort = read(Setting::Port);
    const std::int32_t startState =
        startStateOf(arguments, [&read] { return read(Setting::DefaultState); });
    for (int i = 0; i < kChannels; ++i)
        startChannel(bank, i, startState);
    bank.WritePort();
    return made;
}

HandedOverPort::HandedOverPort(PortService& port, StartWrites made, ReportService& report)
    : port_(port), made_(std::move(made)), report_(report) {}

void HandedOverPort::writePort(std::int32_t address, std::uint8_t value) {
    if (!done_ && next_ < made_.writes.size()) {
        const StartWrite& write = made_.writes[next_];
        if (write.address == address && write.value == value) {
            ++next_;
            for (const std::string& message : write.reports)
                report_.report(message);
            return;
        }
        giveUp();
    }
    port_.writePort(address, value);
}

CardWay HandedOverPort::cardWay() const {
    if (done_ || made_.writes.empty()) return port_.cardWay();
    return next_ == 0 ? made_.before : made_.writes[next_ - 1].way;
}

void HandedOverPort::startDone() {
    giveUp();
}

void HandedOverPort::giveUp() {
    if (done_) return;
    done_ = true;
    // What the port said on a write the start-up did not repeat is still news.
    for (; next_ < made_.writes.size(); ++next_)
        for (const std::string& message : made_.writes[next_].reports)
            report_.report(message);
}

}  // namespace kw
