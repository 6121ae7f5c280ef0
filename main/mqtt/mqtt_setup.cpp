#include "main/mqtt/mqtt_setup.hpp"

#include <memory>
#include <utility>

#include "main/settings/settings.hpp"
#include "main/text/ascii.hpp"
#include "main/text/shown_text.hpp"
#include "main/text/whole_number.hpp"

namespace kw {
namespace {

// The first line of the file; a password never holds a line break.
std::string firstLine(const std::string& text) {
    return text.substr(0, text.find_first_of("\r\n"));
}

}  // namespace

std::function<std::string(const std::string& key)> mqttSection(ProfileStore& store,
                                                               std::string file) {
    auto settings = std::make_shared<Settings>(store);
    return [settings, file = std::move(file)](const std::string& key) {
        return settings->ReadSetting(file, "MQTT", key, "");
    };
}

std::optional<MqttSetup> readMqttSetup(const MqttSources& sources, ReportService& report) {
    const auto off = [&report](const std::string& why) -> std::optional<MqttSetup> {
        report.report("MQTT bleibt aus: " + why);
        return std::nullopt;
    };
    MqttSetup setup;
    MqttOptions& o = setup.options;
    o.host = sources.read("Host");
    if (o.host.empty()) return std::nullopt;
    if (!sources.fileTrusted)
        return off(
            "Die Einstellungsdatei gehört einem anderen Benutzerkonto; ihr Abschnitt "
            "[MQTT] bleibt unbeachtet.");
    o.caFile = sources.read("CAFile");
    if (!o.caFile.empty() && !sources.tlsAvailable)
        return off("CAFile verlangt TLS, das diese Ausgabe von Kanalwerk nicht kann.");
    const std::string port = sources.read("Port");
    if (port.empty()) {
        o.port = o.caFile.empty() ? 1883 : 8883;
    } else if (const auto number = readWholeNumber(port, {1, 65535})) {
        o.port = static_cast<std::uint16_t>(*number);
    } else {
        return off("Port „" + shownText(port, 40) + "“ ist keine Portnummer (1 bis 65535).");
    }
    const std::string node = sources.read("Node");
    setup.topics.node = topicNode(node.empty() ? lowerAscii(sources.computerName) : node);
    // The settings read an empty value as a missing one, so "-" is the way to say none.
    const std::string discovery = sources.read("Discovery");
    setup.topics.discovery = discovery.empty()  ? "homeassistant"
                             : discovery == "-" ? ""
                                                : discovery;
    if (setup.topics.discovery.find_first_of("+#") != std::string::npos)
        return off("Discovery „" + shownText(discovery, 40) + "“ enthält + oder #.");
    o.user = sources.read("User");
    const std::string passwordFile = sources.read("PasswordFile");
    if (!passwordFile.empty()) {
        const PrivateFile file = sources.readPrivate(passwordFile);
        if (file.outcome == PrivateFile::Outcome::OpenToOthers)
            return off("Die Passwortdatei " + passwordFile +
                       " können auch andere Benutzer lesen (nur der Besitzer darf: " +
                       sources.passwordFileFix + ").");
        if (file.outcome == PrivateFile::Outcome::NotAFile)
            return off("Die Passwortdatei " + shownText(passwordFile, 200) +
                       " ist keine gewöhnliche Datei auf einem Datenträger.");
        if (file.outcome == PrivateFile::Outcome::Unreadable)
            return off("Die Passwortdatei " + passwordFile + " lässt sich nicht lesen.");
        o.password = firstLine(file.text);
    }
    o.clientId = mqttClientId(setup.topics.node, sources.machineId, sources.computerName,
                              sources.settingsFile);
    o.willTopic = setup.topics.availability();
    o.willPayload = "offline";
    return setup;
}

}  // namespace kw
