// The MQTT client in a library of its own, loaded only when [MQTT] names a broker: libmosquitto
// and the TLS libraries it brings are mapped by no other run.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mqtt.hpp"
#include "platform/process.hpp"
#include "platform/socket_wait.hpp"

namespace kw {

// Runs a function on the user-interface thread, later; callable from any thread.
using MqttPoster = std::function<void(std::function<void()>)>;

// The library's one entry, looked up by this name: a new client, owned by the caller.
inline constexpr const char* kMqttLibraryEntry = "kanalwerkMqttClient";
using MqttLibraryEntry = MqttClient* (*)(MqttPoster* toUiThread, SocketWait* network);

// The client of the library `file`, loaded at the first call and kept to the end of the process.
// Where it cannot be loaded, `report` says so and the client returned reaches no broker.
std::unique_ptr<MqttClient> loadMqttClient(const std::string& file, MqttPoster toUiThread,
                                           SocketWait& network, ReportService& report);

}  // namespace kw
