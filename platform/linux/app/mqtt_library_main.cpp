// The library of the MQTT client: libmosquitto behind the one entry the front end looks up.
#include <utility>

#include "platform/linux/app/mqtt_library.hpp"
#include "platform/mosquitto/mqtt_mosquitto.hpp"

extern "C" __attribute__((visibility("default"))) kw::MqttClient* kanalwerkMqttClient(
    kw::MqttPoster* toUiThread, kw::SocketWait* network) {
    return new kw::MqttMosquitto(std::move(*toUiThread), *network);
}
