// The MQTT client on libmosquitto, for both systems: one thread of its own owns the library's
// connection and does all its waiting (on the system's SocketWait, so it sleeps until the broker
// or new work wakes it); the calls only queue work for it. What it hears is handed to the events
// on that thread, which put it aside; the user-interface thread is woken through the poster the
// program gives, once for all that was put aside meanwhile.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/mqtt.hpp"
#include "platform/socket_wait.hpp"

struct mosquitto;
struct mosquitto_message;

namespace kw {

class MqttMosquitto : public MqttClient {
public:
    // Runs a function on the user-interface thread, later; callable from any thread.
    using Poster = std::function<void(std::function<void()>)>;
    // The name of a file (CAFile) as the library opens it; empty: as it is.
    using LibraryPath = std::function<std::string(const std::string&)>;
    MqttMosquitto(Poster toUiThread, SocketWait& network, LibraryPath libraryPath = {});
    ~MqttMosquitto() override;
    MqttMosquitto(const MqttMosquitto&) = delete;
    MqttMosquitto& operator=(const MqttMosquitto&) = delete;

    bool supportsTls() const override;
    void setEvents(MqttEvents* events) override { events_.store(events); }
    void connect(const MqttOptions& options) override;
    void subscribe(const std::string& filter) override;
    void publish(const std::string& topic, const std::string& payload, bool retained) override;
    void finish(std::int32_t waitMs) override;

private:
    struct Work {
        enum class Kind { Connect, Subscribe, Publish, Finish };
        Kind kind = Kind::Publish;
        MqttOptions options;
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    void queue(Work work);
    void run();
    int turn();
    void execute(const Work& work);
    void open(const MqttOptions& options);
    void close();
    void tell(std::function<void(MqttEvents&)> what);
    static void onConnect(mosquitto* client, void* self, int code);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);

    Poster post_;
    SocketWait& network_;
    LibraryPath libraryPath_;
    std::atomic<MqttEvents*> events_{nullptr};
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<Work> work_;
    bool stop_ = false;
    bool done_ = false;
    // Only the worker touches these.
    mosquitto* client_ = nullptr;
    bool open_ = false;
    bool answered_ = false;  // the broker's CONNACK came
    std::thread worker_;
};

}  // namespace kw
