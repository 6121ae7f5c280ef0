// A connection to an MQTT broker as the bridge needs it. No call blocks the caller: the network
// waits elsewhere, and what comes back arrives on the user-interface thread (a message is put
// aside on the network thread first).
#pragma once

#include <cstdint>
#include <string>

namespace kw {

struct MqttOptions {
    std::string host;
    std::uint16_t port = 1883;
    std::string clientId;
    std::string user;       // empty: no login
    std::string password;   // only with a user
    std::string caFile;     // not empty: TLS, the broker checked against these
    std::string willTopic;  // what the broker says for us when we vanish
    std::string willPayload;
    std::int32_t keepAliveSeconds = 30;
};

class MqttEvents {
public:
    virtual ~MqttEvents() = default;
    virtual void connected() = 0;
    // The broker answered and said no; `code` is its CONNACK code (4, 5: the login), or
    // kRefusedTls when the TLS handshake failed (a certificate CAFile does not vouch for).
    static constexpr int kRefusedTls = -1;
    virtual void refused(int code) = 0;
    // Not connected any more, or the attempt never reached a broker.
    virtual void lost() = 0;
    // Each message, on the client's network thread, as soon as it is read: it is only put
    // aside, so that a flood waits nowhere but there. True when the user-interface thread must
    // be woken for takeHeard(); the client then calls that there, once per true.
    virtual bool heard(const std::string& topic, const std::string& payload, bool retained) = 0;
    virtual void takeHeard() = 0;
};

class MqttClient {
public:
    virtual ~MqttClient() = default;
    virtual bool supportsTls() const = 0;
    // Set once, before the first connect.
    virtual void setEvents(MqttEvents* events) = 0;
    // A new attempt; a connection that stands is dropped first.
    virtual void connect(const MqttOptions& options) = 0;
    virtual void subscribe(const std::string& filter) = 0;
    virtual void publish(const std::string& topic, const std::string& payload, bool retained) = 0;
    // Sends what is queued and leaves cleanly, waiting at most `waitMs`: only for a program that
    // is about to end, which then must not wait for the network for longer.
    virtual void finish(std::int32_t waitMs) = 0;
};

// A file holding a secret (a password): read only when it is a file on a disk of the user's own
// and nobody but its owner can read it.
struct PrivateFile {
    // NotAFile: a folder, a FIFO, a device, or what the kernel makes up on reading (/proc, /sys:
    // /proc/self/environ is the user's and private, and would hand out the environment).
    enum class Outcome { Read, Unreadable, OpenToOthers, NotAFile };
    Outcome outcome = Outcome::Unreadable;
    std::string text;
};

}  // namespace kw
