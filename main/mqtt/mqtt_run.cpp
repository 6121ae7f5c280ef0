#include "main/mqtt/mqtt_run.hpp"

#include <utility>

namespace kw {

void MqttRun::start(MainForm& form, const MqttSources& sources, const MakeClient& makeClient,
                    TimerService& timers, ReportService& report) {
    auto setup = readMqttSetup(sources, report);
    if (!setup) return;
    client_ = makeClient();
    bridge_ = std::make_unique<MqttBridge>(form, *client_, timers, report, std::move(*setup));
    form.beforeHandoff = [this] { bridge_->leave(); };
    bridge_->start();
}

}  // namespace kw
