// The section [MQTT] of the settings file, read once at the start and never written: where the
// broker is, who we are there, and whether anything is sent at all.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "main/mqtt/mqtt_rules.hpp"
#include "platform/mqtt.hpp"
#include "platform/process.hpp"
#include "platform/profile.hpp"

namespace kw {

struct MqttSetup {
    MqttOptions options;
    MqttTopics topics;
};

struct MqttSources {
    // The value of a key of [MQTT], empty when it is missing or empty.
    std::function<std::string(const std::string& key)> read;
    std::string computerName;
    std::function<PrivateFile(const std::string& path)> readPrivate;
    bool tlsAvailable = true;
    // The settings file is the user's or the system's: only then may it name a broker and the
    // file the password comes from.
    bool fileTrusted = true;
    // What makes the client id this installation's: the machine's id (/etc/machine-id,
    // MachineGuid; empty when there is none) and the settings file's path.
    std::string machineId{};
    std::string settingsFile{};
    // How the user makes the password file the owner's alone, as the report on one that others
    // can read says it.
    std::string passwordFileFix = "chmod 600";
};

// The keys of [MQTT] in the settings file `file`, read as every setting is.
std::function<std::string(const std::string& key)> mqttSection(ProfileStore& store,
                                                               std::string file);

// Nothing when MQTT is off: no Host, or a setting that cannot work, which is reported once (a
// password file others can read, a port that is no port, TLS where the build has none, a
// settings file of another account).
std::optional<MqttSetup> readMqttSetup(const MqttSources& sources, ReportService& report);

}  // namespace kw
