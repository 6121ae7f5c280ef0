#include "platform/mosquitto/mqtt_mosquitto.hpp"

#include <mosquitto.h>
#ifdef KW_OPENSSL_WITHOUT_CONFIG
#include <openssl/crypto.h>
#endif

#include <chrono>
#include <utility>

namespace kw {
namespace {

// The longest sleep while connected: the library's keep-alive is looked after at this pace.
constexpr std::int32_t kTurnMs = 1000;

void initLibrary() {
    static const int once = [] {
#ifdef KW_OPENSSL_WITHOUT_CONFIG
        // CAFile alone says whom to trust: no openssl.cnf (in the folder fixed when the OpenSSL
        // linked in was built, or one that OPENSSL_CONF names) is read to add a CA, and the
        // library's own start below cannot ask for one any more.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
#endif
        return mosquitto_lib_init();
    }();
    (void)once;
}

}  // namespace

MqttMosquitto::MqttMosquitto(Poster toUiThread, SocketWait& network, LibraryPath libraryPath)
    : post_(std::move(toUiThread)), network_(network), libraryPath_(std::move(libraryPath)) {
    initLibrary();
    worker_ = std::thread([this] { run(); });
}

MqttMosquitto::~MqttMosquitto() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    network_.wake();
    worker_.join();
}

bool MqttMosquitto::supportsTls() const {
    return true;
}

void MqttMosquitto::connect(const MqttOptions& options) {
    Work w;
    w.kind = Work::Kind::Connect;
    w.options = options;
    queue(std::move(w));
}

void MqttMosquitto::subscribe(const std::string& filter) {
    Work w;
    w.kind = Work::Kind::Subscribe;
    w.topic = filter;
    queue(std::move(w));
}

void MqttMosquitto::publish(const std::string& topic, const std::string& payload, bool retained) {
    Work w;
    w.kind = Work::Kind::Publish;
    w.topic = topic;
    w.payload = payload;
    w.retained = retained;
    queue(std::move(w));
}

void MqttMosquitto::finish(std::int32_t waitMs) {
    Work w;
    w.kind = Work::Kind::Finish;
    queue(std::move(w));
    std::unique_lock lock(mutex_);
    finished_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return done_; });
}

void MqttMosquitto::queue(Work work) {
    {
        const std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    wake_.notify_all();
    network_.wake();
}

void MqttMosquitto::run() {
    for (;;) {
        std::deque<Work> work;
        {
            std::unique_lock lock(mutex_);
            // Without a connection there is nothing to listen to: sleep until there is work.
            if (!open_) wake_.wait(lock, [this] { return stop_ || !work_.empty(); });
            if (stop_) break;
            work.swap(work_);
        }
        for (const Work& w : work)
            execute(w);
        if (open_) {
            const int rc = turn();
            if (rc != MOSQ_ERR_SUCCESS) {
                // A handshake that fails before the broker's answer is the certificate's fault.
                if (rc == MOSQ_ERR_TLS && !answered_)
                    tell([](MqttEvents& e) { e.refused(MqttEvents::kRefusedTls); });
                close();
                tell([](MqttEvents& e) { e.lost(); });
            }
        }
    }
    close();
}

int MqttMosquitto::turn() {
    // Waits for the broker, for room to write what is queued, or for new work from queue().
    const SocketWait::Ready ready =
        network_.wait(mosquitto_socket(client_), mosquitto_want_write(client_), kTurnMs);
    int rc = MOSQ_ERR_SUCCESS;
    if (ready.readable) rc = mosquitto_loop_read(client_, 1);
    if (rc == MOSQ_ERR_SUCCESS && ready.writable) rc = mosquitto_loop_write(client_, 1);
    if (rc == MOSQ_ERR_SUCCESS) rc = mosquitto_loop_misc(client_);
    return rc;
}

void MqttMosquitto::execute(const Work& w) {
    switch (w.kind) {
        case Work::Kind::Connect:
            open(w.options);
            break;
        case Work::Kind::Subscribe:
            if (open_) mosquitto_subscribe(client_, nullptr, w.topic.c_str(), 1);
            break;
        case Work::Kind::Publish:
            // QoS 0: what is sent is retained and sent again in full on each new connection, so
            // an acknowledgement adds nothing but the broker's PUBACK, which brokers that keep
            // Nagle's algorithm on hold until the delayed ACK: the next command waits behind it.
            if (open_)
                mosquitto_publish(client_, nullptr, w.topic.c_str(),
                                  static_cast<int>(w.payload.size()), w.payload.data(), 0,
                                  w.retained);
            break;
        case Work::Kind::Finish:
            if (open_) {
                // What is still queued goes first, then the goodbye, so the broker keeps no will.
                for (int i = 0; i < 10 && mosquitto_want_write(client_); ++i) {
                    network_.wait(mosquitto_socket(client_), true, 50);
                    mosquitto_loop_write(client_, 1);
                }
                mosquitto_disconnect(client_);
                mosquitto_loop_write(client_, 1);
            }
            close();
            {
                const std::lock_guard lock(mutex_);
                done_ = true;
                stop_ = true;
            }
            finished_.notify_all();
            break;
    }
}

void MqttMosquitto::open(const MqttOptions& o) {
    close();
    client_ = mosquitto_new(o.clientId.c_str(), true, this);
    if (!client_) {
        tell([](MqttEvents& e) { e.lost(); });
        return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // A state goes out when it changes, not held back until the broker acknowledges the one
    // before it.
    mosquitto_int_option(client_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(client_, &MqttMosquitto::onConnect);
    mosquitto_message_callback_set(client_, &MqttMosquitto::onMessage);
    if (!o.user.empty())
        mosquitto_username_pw_set(client_, o.user.c_str(),
                                  o.password.empty() ? nullptr : o.password.c_str());
    mosquitto_will_set(client_, o.willTopic.c_str(), static_cast<int>(o.willPayload.size()),
                       o.willPayload.data(), 1, true);
    bool ready = true;
    if (!o.caFile.empty()) {
        const std::string caFile = libraryPath_ ? libraryPath_(o.caFile) : o.caFile;
        ready = mosquitto_tls_set(client_, caFile.c_str(), nullptr, nullptr, nullptr, nullptr) ==
                MOSQ_ERR_SUCCESS;
    }
    // The name lookup and the TCP connect wait here, on this thread only.
    const int rc = ready ? mosquitto_connect(client_, o.host.c_str(), o.port, o.keepAliveSeconds)
                         : MOSQ_ERR_TLS;
    if (rc == MOSQ_ERR_SUCCESS) {
        open_ = true;
        answered_ = false;
        return;
    }
    close();
    if (rc == MOSQ_ERR_TLS) tell([](MqttEvents& e) { e.refused(MqttEvents::kRefusedTls); });
    tell([](MqttEvents& e) { e.lost(); });
}

void MqttMosquitto::close() {
    open_ = false;
    if (client_) mosquitto_destroy(client_);
    client_ = nullptr;
}

void MqttMosquitto::tell(std::function<void(MqttEvents&)> what) {
    post_([this, what = std::move(what)] {
        if (MqttEvents* events = events_.load()) what(*events);
    });
}

void MqttMosquitto::onConnect(mosquitto*, void* self, int code) {
    auto* me = static_cast<MqttMosquitto*>(self);
    me->answered_ = true;
    if (code == 0)
        me->tell([](MqttEvents& e) { e.connected(); });
    else
        me->tell([code](MqttEvents& e) { e.refused(code); });
}

void MqttMosquitto::onMessage(mosquitto*, void* self, const mosquitto_message* m) {
    auto* me = static_cast<MqttMosquitto*>(self);
    std::string topic = m->topic ? m->topic : "";
    std::string payload;
    if (m->payload && m->payloadlen > 0)
        payload.assign(static_cast<const char*>(m->payload),
                       static_cast<std::size_t>(m->payloadlen));
    // Put aside here, not queued as a call each: a flood of messages would wait in the
    // user-interface thread's queue, in front of the standby notice, and fill the memory.
    MqttEvents* events = me->events_.load();
    if (events && events->heard(topic, payload, m->retain))
        me->tell([](MqttEvents& e) { e.takeHeard(); });
}

}  // namespace kw
