// MQTT for one run of the program: off unless [MQTT] names a broker; then a client, the bridge
// on it, and "offline" before the handoff to the companion. Both front ends start it this way
// and differ only in the client's way back to their user-interface thread.
#pragma once

#include <functional>
#include <memory>

#include "main/mqtt/mqtt_bridge.hpp"
#include "main/mqtt/mqtt_setup.hpp"

namespace kw {

class MqttRun {
public:
    using MakeClient = std::function<std::unique_ptr<MqttClient>()>;

    // Once, after the start-up. The client is made only when MQTT is on.
    void start(MainForm& form, const MqttSources& sources, const MakeClient& makeClient,
               TimerService& timers, ReportService& report);

private:
    std::unique_ptr<MqttClient> client_;  // outlives the bridge on it
    std::unique_ptr<MqttBridge> bridge_;
};

}  // namespace kw
