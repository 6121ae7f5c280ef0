// Kanalwerk on an MQTT broker: every change of a channel, the output or a name goes out as
// retained state (and as Home Assistant's discovery record), and a set topic is a command from
// outside. Lives as long as the program; everything but heard() runs on the user-interface
// thread.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "main/app/control_admission.hpp"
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
    void changed();
    // What differs from what the broker holds from us; everything after a new connection.
    void publishState(bool everything);
    void publish(const std::string& topic, const std::string& payload);
    void ignored(IgnoredSet kind, const std::string& topic, const std::string& payload);

    MainForm& form_;
    MqttClient& client_;
    ReportService& report_;
    MqttSetup setup_;
    std::unique_ptr<PeriodicTimer> gather_;
    std::unique_ptr<PeriodicTimer> retry_;
    std::map<std::string, std::string> sent_;  // retained topic -> the payload it holds from us
    bool connected_ = false;
    bool gathering_ = false;
    bool leaving_ = false;
    bool refusalReported_ = false;
    bool tlsReported_ = false;
    int failures_ = 0;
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
};

}  // namespace kw
