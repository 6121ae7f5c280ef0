#include "main/mqtt/mqtt_bridge.hpp"

#include <string_view>
#include <utility>

#include "main/app/control.hpp"
#include "main/app/control_table.hpp"

namespace kw {
namespace {

// A relay blinks at up to a hundred changes a second; the broker and Home Assistant get its
// state once a second.
constexpr std::int32_t kBlinkPaceMs = 1000;

}  // namespace

MqttBridge::MqttBridge(MainForm& form, MqttClient& client, TimerService& timers,
                       ReportService& report, MqttSetup setup)
    : form_(form),
      client_(client),
      report_(report),
      setup_(std::move(setup)),
      // One change of the form may touch several controls: they are sent once it is over.
      announcer_(form, timers,
                 [this](const RelayState&, const RelayState&) { publishState(false); }) {
    retry_ = timers.createTimer([this] {
        retry_->stop();
        if (!leaving_) client_.connect(setup_.options);
    });
    standing_ = timers.createTimer([this] {
        standing_->stop();
        stood_ = true;
        failures_ = 0;
        quickLosses_ = 0;
    });
    pace_ = timers.createTimer([this] {
        bool blinking = false;
        for (int i = 0; i < kChannels; ++i)
            blinking = blinking || blinkGroups(i) != 0;
        if (!blinking) {
            pace_->stop();
            pacing_ = false;
        }
        publishState(false, true);
    });
    client_.setEvents(this);
    for (int i = 0; i < kChannels; ++i) {
        // Leaving the field sends the name typed in it; a membership starts or ends the pace.
        form_.txtName[i].border.observe([this](const Border&) { announcer_.changed(); });
        form_.blink.group1.member[i].observe([this](const int&) { announcer_.changed(); });
        form_.blink.group2.member[i].observe([this](const int&) { announcer_.changed(); });
    }
    const RelayState state = relayState(form_);
    recordNames_ = state.trayNames;
    form_.cardWay.observe([this](const CardWay&) { publishCard(); });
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
    stood_ = false;
    // The back-off starts from the beginning only once this connection has stood a while.
    standing_->start(kStandingMs);
    sent_.clear();
    // A clean session each time: the subscriptions are made anew.
    for (const std::string& filter : controlMqttFilters(setup_.topics.base()))
        client_.subscribe(filter);
    client_.subscribe(setup_.topics.client());
    publish(setup_.topics.client(), setup_.options.clientId);
    publishState(true);
    publishCard();
}

void MqttBridge::publishCard() {
    if (!connected_) return;
    publish(setup_.topics.card(), cardRecord(form_.cardWay));
    publish(setup_.topics.availability(), availabilityOf(form_.cardWay));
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
    const bool quick = connected_ && !stood_;
    connected_ = false;
    standing_->stop();
    if (leaving_) return;
    if (quick && ++quickLosses_ == 3 && !quickLossesReported_) {
        quickLossesReported_ = true;
        report_.report("MQTT: Der Broker " + setup_.options.host + ":" +
                       std::to_string(setup_.options.port) +
                       " beendet die Verbindung jedes Mal kurz nach der Anmeldung (meldet sich "
                       "ein anderes Programm mit der Client-ID „" +
                       shownText(setup_.options.clientId, 80) +
                       "“ an?); Kanalwerk versucht es in wachsenden Abständen weiter.");
    }
    ++failures_;
    retry_->start(reconnectDelayMs(failures_));
}

void MqttBridge::heardClient(const std::string& payload, bool retained) {
    // A retained id may be an old one; a live one is a program connecting now.
    if (retained || payload.empty() || payload == setup_.options.clientId || otherClientReported_)
        return;
    otherClientReported_ = true;
    report_.report("MQTT: Ein zweites Programm (Client-ID „" + shownText(payload, 80) +
                   "“) meldet sich beim Broker " + setup_.options.host + ":" +
                   std::to_string(setup_.options.port) + " unter demselben Node „" +
                   setup_.topics.node +
                   "“ an; beide senden und hören dieselben Themen. Ein eigener Node= im "
                   "Abschnitt [MQTT] trennt sie.");
}

bool MqttBridge::heard(const std::string& topic, const std::string& payload, bool retained) {
    if (topic == setup_.topics.client()) {
        // A retained id may be an old one; only a live one is a program connecting now. Cut to
        // what a report shows, so a flood of long ids holds nothing.
        if (retained || payload.empty()) return false;
        {
            const std::lock_guard lock(ignoredMutex_);
            heardClientId_ = payload.substr(0, 200);
        }
        return inbox_.wake();
    }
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
    std::optional<std::string> clientId;
    {
        const std::lock_guard lock(ignoredMutex_);
        clientId.swap(heardClientId_);
    }
    if (clientId) heardClient(*clientId, false);
    for (std::size_t k = 0; k < ignoredNow.size(); ++k)
        if (ignoredNow[k])
            ignored(static_cast<IgnoredSet>(k), ignoredNow[k]->topic, ignoredNow[k]->payload);
    const ControlQueue commands = inbox_.take();
    if (leaving_) return;
    form_.controlAdmission.admit(commands);
    // The state goes out at once, not after the other events waiting.
    announcer_.now();
}

unsigned MqttBridge::blinkGroups(int index) const {
    const auto i = static_cast<std::size_t>(index);
    return (form_.blink.group1.member[i].get() == 1 ? 1u : 0u) |
           (form_.blink.group2.member[i].get() == 1 ? 2u : 0u);
}

bool MqttBridge::editing(int index) const {
    return form_.txtName[static_cast<std::size_t>(index)].border.get() == Border::FixedSingle;
}

void MqttBridge::publishState(bool everything, bool paced) {
    if (!connected_) return;
    if (everything) sent_.clear();
    const RelayState state = relayState(form_);
    const MqttTopics& topics = setup_.topics;
    bool blinking = false;
    for (int i = 0; i < kChannels; ++i) {
        const auto at = static_cast<std::size_t>(i);
        // Home Assistant takes each record as a new entity name: one per name, not per letter.
        const bool renamed = !editing(i) && recordNames_[at] != state.trayNames[at];
        if (renamed) recordNames_[at] = state.trayNames[at];
        if (!topics.discovery.empty() && (everything || renamed))
            publish(topics.discoveryConfig(i), discoveryRecord(topics, i, recordNames_[at]));
        if (!topics.discovery.empty()) {
            // A button only for a channel with a stored time; an empty record takes away the
            // one an earlier run left.
            const auto stored = form_.pulses.stored(i);
            publish(topics.pulseButtonConfig(i),
                    stored ? pulseButtonRecord(topics, i, recordNames_[at], *stored) : "");
        }
        const unsigned groups = blinkGroups(i);
        publish(topics.channelBlink(i), blinkGroupsText(groups));
        blinking = blinking || groups != 0;
        if (groups == 0 || paced || everything)
            publish(topics.channelState(i), state.on[at] ? "ON" : "OFF");
    }
    if (!blinking || paced || everything)
        publish(topics.outputState(), std::to_string(state.output));
    if (blinking && (!pacing_ || everything)) {
        pacing_ = true;
        pace_->start(kBlinkPaceMs);
    }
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
        case IgnoredSet::NotAPulseTime:
            report_.report("MQTT: " + what + " an " + where +
                           " ist keine Zeit von 1 bis 86400000 Millisekunden; nicht ausgeführt.");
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
