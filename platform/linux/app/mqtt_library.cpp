#include "platform/linux/app/mqtt_library.hpp"

#include <dlfcn.h>

#include <cstring>

namespace kw {

namespace {

class NoBroker : public MqttClient {
public:
    bool supportsTls() const override { return false; }
    void setEvents(MqttEvents*) override {}
    void connect(const MqttOptions&) override {}
    void subscribe(const std::string&) override {}
    void publish(const std::string&, const std::string&, bool) override {}
    void finish(std::int32_t) override {}
};

}  // namespace

std::unique_ptr<MqttClient> loadMqttClient(const std::string& file, MqttPoster toUiThread,
                                           SocketWait& network, ReportService& report) {
    // Never closed: a client's thread and its library's code live as long as the process.
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = library ? dlsym(library, kMqttLibraryEntry) : nullptr;
    if (!found) {
        const char* why = dlerror();
        report.report("Die MQTT-Bibliothek " + file + " lässt sich nicht laden (" +
                      (why ? why : "kein Einsprungpunkt") +
                      "); Kanalwerk verbindet sich mit keinem Broker.");
        return std::make_unique<NoBroker>();
    }
    MqttLibraryEntry entry = nullptr;
    static_assert(sizeof entry == sizeof found);
    std::memcpy(&entry, &found, sizeof entry);
    return std::unique_ptr<MqttClient>(entry(&toUiThread, &network));
}

}  // namespace kw
