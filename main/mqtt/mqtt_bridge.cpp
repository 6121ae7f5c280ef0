#include "main/mqtt/mqtt_bridge.hpp"

#include <string_view>
#include <utility>

#include "main/app/control.hpp"

namespace kw {

MqttBridge::MqttBridge(MainForm& form, MqttClient& client, TimerService& timers,
                       ReportService& report, MqttSetup setup)
    : form_(form), client_(client), report_(report), setup_(std::move(setup)) {
    // One change of the form may touch several controls: they are sent once it is over.
    gather_ = timers.createTimer([this] {
        gather_->stop();
        gathering_ = false;
        publishState(false);
    });
    retry_ = timers.createTimer([this] {
        retry_->stop();
        if (!leaving_) client_.connect(setup_.options);
    });
    client_.setEvents(this);
    watchRelayState(form_, [this] { changed(); });
}

void MqttBridge::start() {
    client_.connect(setup_.options);
}

void MqttBridge::leave() {
    if (leaving_) return;
    leaving_ = true;
    retry_->stop();
    if (connected_) client_.publish(setup_.topics.availability(), "offline", true);
    connected_ = false;
    client_.finish(500);
}

void MqttBridge::connected() {
    if (leaving_) return;
    connected_ = true;
    failures_ = 0;
    sent_.clear();
    // A clean session each time: the subscriptions are made anew.
    client_.subscribe(setup_.topics.channelSetFilter());
    client_.subscribe(setup_.topics.outputSet());
    publishState(true);
    client_.publish(setup_.topics.availability(), "online", true);
}

void MqttBridge::refused(int code) {
    const std::string broker = setup_.options.host + ":" + std::to_string(setup_.options.port);
    if (code == MqttEvents::kRefusedTls) {
        if (tlsReported_) return;
        tlsReported_ = true;
        report_.report("MQTT: Die TLS-Verbindung zum Broker " + broker +
                       " kam nicht zustande (passt sein Zertifikat zu CAFile?); Kanalwerk "
                       "versucht es weiter.");
        return;
    }
    if (refusalReported_) return;
    refusalReported_ = true;
    const std::string why = code == 4 || code == 5 ? "Benutzer oder Passwort falsch?"
                                                   : "Antwort " + std::to_string(code);
    report_.report("MQTT: Der Broker " + broker + " lehnt die Anmeldung ab (" + why +
                   "); Kanalwerk versucht es weiter.");
}

void MqttBridge::lost() {
    connected_ = false;
    if (leaving_) return;
    ++failures_;
    retry_->start(reconnectDelayMs(failures_));
}

bool MqttBridge::heard(const std::string& topic, const std::string& payload, bool retained) {
    const SetMessage message = readSetMessage(setup_.topics, topic, payload, retained);
    if (message.command) return inbox_.put(*message.command);
    {
        const std::lock_guard lock(ignoredMutex_);
        auto& kept = heardIgnored_[static_cast<std::size_t>(message.ignored)];
        if (kept) return false;  // its report is on its way
        kept = Ignored{shownText(topic, 80), shownText(payload, 40)};
    }
    return inbox_.wake();
}

void MqttBridge::takeHeard() {
    decltype(heardIgnored_) ignoredNow;
    {
        const std::lock_guard lock(ignoredMutex_);
        ignoredNow.swap(heardIgnored_);
    }
    for (std::size_t k = 0; k < ignoredNow.size(); ++k)
        if (ignoredNow[k])
            ignored(static_cast<IgnoredSet>(k), ignoredNow[k]->topic, ignoredNow[k]->payload);
    const ControlQueue commands = inbox_.take();
    if (leaving_) return;
    form_.controlAdmission.admit(commands);
    // The state goes out at once, not after the other events waiting.
    publishState(false);
}

void MqttBridge::changed() {
    if (gathering_ || !connected_) return;
    gathering_ = true;
    gather_->start(0);
}

void MqttBridge::publishState(bool everything) {
    if (!connected_) return;
    if (everything) sent_.clear();
    const RelayState state = relayState(form_);
    const MqttTopics& topics = setup_.topics;
    for (int i = 0; i < kChannels; ++i) {
        if (!topics.discovery.empty())
            publish(topics.discoveryConfig(i), discoveryRecord(topics, i, state.trayNames[i]));
        publish(topics.channelState(i), state.on[i] ? "ON" : "OFF");
    }
    publish(topics.outputState(), std::to_string(state.output));
}

void MqttBridge::publish(const std::string& topic, const std::string& payload) {
    const auto it = sent_.find(topic);
    if (it != sent_.end() && it->second == payload) return;
    sent_[topic] = payload;
    client_.publish(topic, payload, true);
}

void MqttBridge::ignored(IgnoredSet kind, const std::string& topic, const std::string& payload) {
    auto& done = reported_[static_cast<std::size_t>(kind)];
    if (done) return;
    done = true;
    // Both cut short already, on the network thread.
    const std::string& where = topic;
    const std::string what = "„" + payload + "“";
    switch (kind) {
        case IgnoredSet::NoSuchChannel:
            report_.report("MQTT: " + where + " nennt keinen Kanal von 1 bis 8; nicht ausgeführt.");
            break;
        case IgnoredSet::NotASwitchCommand:
            report_.report("MQTT: " + what + " an " + where +
                           " ist kein Schaltbefehl (ON, OFF oder TOGGLE); nicht ausgeführt.");
            break;
        case IgnoredSet::NotAnOutputByte:
            report_.report("MQTT: " + what + " an " + where +
                           " ist keine Zahl von 0 bis 255; nicht ausgeführt.");
            break;
        case IgnoredSet::Retained:
            report_.report("MQTT: Die gespeicherte (retained) Nachricht an " + where +
                           " wurde nicht ausgeführt: ein Befehl gilt nur, wenn er gesendet wird.");
            break;
        case IgnoredSet::kCount:
            break;
    }
}

}  // namespace kw
