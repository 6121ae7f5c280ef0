// Kanalwerk on an MQTT broker: every change of a channel, the output or a name goes out as
// retained state (and as Home Assistant's discovery record), and a set topic is a command from
// outside. What goes out is bounded: a name's record once the field is left, not per letter; the
// state of a blinking channel and the output while anything blinks at most once a second, the
// last state winning. Lives as long as the program; everything but heard() runs on the
// user-interface thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/app/control_admission.hpp"
#include "main/app/control_announcer.hpp"
#include "main/app/main_form.hpp"
#include "main/mqtt/mqtt_setup.hpp"
#include "platform/mqtt.hpp"
#include "platform/process.hpp"
#include "platform/timer.hpp"

namespace kw {

class MqttBridge : public MqttEvents {
public:
    MqttBridge(MainForm& form, MqttClient& client, TimerService& timers, ReportService& report,
               MqttSetup setup);
    MqttBridge(const MqttBridge&) = delete;
    MqttBridge& operator=(const MqttBridge&) = delete;

    void start();
    // Before the handoff to the companion: "offline" goes out, then the connection ends. Waits
    // for the network a moment at most; the program ends right after.
    void leave();

    void connected() override;
    void refused(int code) override;
    void lost() override;
    bool heard(const std::string& topic, const std::string& payload, bool retained) override;
    void takeHeard() override;

private:
    // What differs from what the broker holds from us; everything after a new connection. The
    // states that blink wait for the pace unless `paced`.
    void publishState(bool everything, bool paced = false);
    unsigned blinkGroups(int index) const;
    bool editing(int index) const;
    void heardClient(const std::string& payload, bool retained);
    void publish(const std::string& topic, const std::string& payload);
    // Which way the card is driven, and "online" only while the relays are: what a user of the
    // broker must know before trusting a state.
    void publishCard();
    void ignored(IgnoredSet kind, const std::string& topic, const std::string& payload);

    MainForm& form_;
    MqttClient& client_;
    ReportService& report_;
    MqttSetup setup_;
    std::unique_ptr<PeriodicTimer> retry_;
    std::unique_ptr<PeriodicTimer> standing_;         // the connection has stood long enough
    std::unique_ptr<PeriodicTimer> pace_;             // the blinking states, once a second
    std::array<std::string, kChannels> recordNames_;  // the names the records go out with
    std::map<std::string, std::string> sent_;  // retained topic -> the payload it holds from us
    bool connected_ = false;
    bool leaving_ = false;
    bool refusalReported_ = false;
    bool tlsReported_ = false;
    bool pacing_ = false;
    bool stood_ = false;
    bool quickLossesReported_ = false;
    bool otherClientReported_ = false;
    int failures_ = 0;
    int quickLosses_ = 0;  // connections in a row that the broker ended before they stood
    std::array<bool, static_cast<std::size_t>(IgnoredSet::kCount)> reported_{};
    // Filled on the network thread: the commands, and the first message of each kind that was
    // none, cut short as a report shows it.
    ControlInbox inbox_;
    struct Ignored {
        std::string topic;
        std::string payload;
    };
    std::mutex ignoredMutex_;
    std::array<std::optional<Ignored>, static_cast<std::size_t>(IgnoredSet::kCount)> heardIgnored_;
    std::optional<std::string> heardClientId_;  // the last live id heard on the client topic
    ControlAnnouncer announcer_;                // last: it may call back as soon as it is made
};

}  // namespace kw
