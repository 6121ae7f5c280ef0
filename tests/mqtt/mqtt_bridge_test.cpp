// Kanalwerk on a broker, on the simulated machine with a recording client: what goes out after a
// connection and after each change, what a set topic does, reconnecting, and the handoff.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "main/mqtt/mqtt_bridge.hpp"
#include "main/mqtt/mqtt_run.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using sim::MainProcess;
using sim::SimReport;

struct Published {
    std::string topic;
    std::string payload;
    bool retained;
};

class RecordingClient : public MqttClient {
public:
    bool supportsTls() const override { return true; }
    void setEvents(MqttEvents* e) override { events = e; }
    void connect(const MqttOptions& o) override {
        ++connects;
        options = o;
    }
    void subscribe(const std::string& filter) override { filters.push_back(filter); }
    void publish(const std::string& topic, const std::string& payload, bool retained) override {
        sent.push_back({topic, payload, retained});
    }
    void finish(std::int32_t waitMs) override { finishedWithin = waitMs; }
    // A message read off the network, then handed to the user-interface thread when asked.
    void hear(const std::string& topic, const std::string& payload, bool retained) {
        if (events->heard(topic, payload, retained)) events->takeHeard();
    }

    std::map<std::string, std::string> last() const {
        std::map<std::string, std::string> m;
        for (const auto& p : sent)
            m[p.topic] = p.payload;
        return m;
    }
    MqttEvents* events = nullptr;
    MqttOptions options;
    int connects = 0;
    std::vector<std::string> filters;
    std::vector<Published> sent;
    std::int32_t finishedWithin = -1;
};

MqttSetup setupFor(const std::string& node, const std::string& discovery = "homeassistant") {
    MqttSetup s;
    s.options.host = "broker";
    s.options.clientId = "kanalwerk-" + node;
    s.topics = {node, discovery};
    return s;
}

struct Bridged {
    explicit Bridged(const std::string& args, const std::string& discovery = "homeassistant")
        : form(*m.startMain(args)->form),
          bridge(form, client, m.clock, report, setupFor("pc", discovery)) {
        bridge.start();
    }
    sim::SimMachine m;
    MainForm& form;
    RecordingClient client;
    SimReport report;
    MqttBridge bridge;
};

TEST(MqttBridge, AConnectionGetsEverythingRetainedAndOnline) {
    Bridged b("-state:5");
    ASSERT_EQ(b.client.connects, 1);
    b.client.events->connected();
    EXPECT_EQ(b.client.filters,
              (std::vector<std::string>{"kanalwerk/pc/kanal/+/set", "kanalwerk/pc/output/set"}));
    ASSERT_FALSE(b.client.sent.empty());
    EXPECT_EQ(b.client.sent.back().topic, "kanalwerk/pc/availability");
    EXPECT_EQ(b.client.sent.back().payload, "online");
    for (const auto& p : b.client.sent)
        EXPECT_TRUE(p.retained) << p.topic;
    const auto last = b.client.last();
    EXPECT_EQ(b.client.sent.size(), 8u * 2 + 1 + 1) << "a record and a state per channel";
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/1/state"), "ON");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/2/state"), "OFF");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/3/state"), "ON");
    EXPECT_EQ(last.at("kanalwerk/pc/output/state"), "5");
    EXPECT_NE(last.at("homeassistant/switch/kanalwerk_pc_4/config").find("\"name\":\"Kanal 4\""),
              std::string::npos);
}

TEST(MqttBridge, WithoutDiscoveryOnlyTheStatesGoOut) {
    Bridged b("", "");
    b.client.events->connected();
    for (const auto& p : b.client.sent)
        EXPECT_EQ(p.topic.rfind("kanalwerk/pc/", 0), 0u) << p.topic;
}

TEST(MqttBridge, EveryChangeGoesOutOnceItIsOverAndOnlyWhatChanged) {
    Bridged b("");
    b.client.events->connected();
    b.client.sent.clear();
    b.form.channelClicked(2);
    EXPECT_TRUE(b.client.sent.empty()) << "not from inside the change";
    b.m.clock.advance(1);
    ASSERT_EQ(b.client.sent.size(), 2u);
    EXPECT_EQ(b.client.sent[0].topic, "kanalwerk/pc/kanal/3/state");
    EXPECT_EQ(b.client.sent[0].payload, "ON");
    EXPECT_EQ(b.client.sent[1].topic, "kanalwerk/pc/output/state");
    EXPECT_EQ(b.client.sent[1].payload, "4");
    b.client.sent.clear();
    // A name: the record of its channel again, with the name the tray shows.
    b.form.nameFocused(4);
    b.form.nameEdited(4,
                      "Pumpe \"S\xc3\xbc"
                      "d\"");
    b.m.clock.advance(1);
    ASSERT_EQ(b.client.sent.size(), 1u);
    EXPECT_EQ(b.client.sent[0].topic, "homeassistant/switch/kanalwerk_pc_5/config");
    EXPECT_NE(b.client.sent[0].payload.find("\"name\":\"Pumpe \\\"S\xc3\xbc"
                                            "d\\\"\""),
              std::string::npos);
}

TEST(MqttBridge, ASetTopicActsAsAClickAndTheStateFollowsAtOnce) {
    Bridged b("");
    b.client.events->connected();
    b.client.sent.clear();
    b.m.card.clear();
    b.client.hear("kanalwerk/pc/kanal/3/set", "ON", false);
    ASSERT_EQ(b.m.card.writes().size(), 1u);
    EXPECT_EQ(b.m.card.writes()[0].value, 4);
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/3/state"), "ON");
    b.client.hear("kanalwerk/pc/kanal/3/set", "ON", false);
    EXPECT_EQ(b.m.card.writes().size(), 1u) << "already on: nothing written";
    b.client.hear("kanalwerk/pc/output/set", "129", false);
    EXPECT_EQ(b.m.card.writes().back().value, 4) << "channel 3 rests after its change";
    b.m.clock.advance(ControlAdmission::kChannelPauseMs);
    EXPECT_EQ(b.m.card.writes().back().value, 129);
    b.m.clock.advance(1);  // a change of its own now, announced once it is over
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/output/state"), "129");
    // As typed into the field: the byte goes to the card, the buttons stay as they were.
    EXPECT_EQ(b.client.last().count("kanalwerk/pc/kanal/8/state"), 0u);
    EXPECT_TRUE(b.report.messages.empty());
}

TEST(MqttBridge, AFloodWakesTheWindowOnceAndEndsOnTheLastCommand) {
    Bridged b("");
    b.client.events->connected();
    b.m.card.clear();
    int wakes = 0;
    for (int n = 0; n < 200001; ++n)
        wakes += b.client.events->heard("kanalwerk/pc/kanal/2/set", "TOGGLE", false) ? 1 : 0;
    for (int n = 0; n < 1000; ++n)
        wakes += b.client.events->heard("kanalwerk/pc/kanal/9/set", "ON", false) ? 1 : 0;
    wakes += b.client.events->heard("kanalwerk/pc/kanal/5/set", "OFF", false) ? 1 : 0;
    wakes += b.client.events->heard("kanalwerk/pc/kanal/5/set", "ON", false) ? 1 : 0;
    EXPECT_EQ(wakes, 1) << "one wake-up of the window for all of it";
    b.client.events->takeHeard();
    b.m.clock.advance(100);
    b.m.clock.advance(ControlQueue::kBatches * 10);
    EXPECT_EQ(b.m.card.values().back(), 18);
    EXPECT_LE(b.m.card.values().size(), ControlQueue::kBatches + 1)
        << "the first ones one by one, then the last state";
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/output/state"), "18");
    ASSERT_EQ(b.report.messages.size(), 1u);
    EXPECT_NE(b.report.messages[0].find("kanal/9/set"), std::string::npos);
    const auto& said = b.m.runningMain()->report.messages;
    ASSERT_EQ(said.size(), 1u) << "the skipped toggles, once";
    EXPECT_NE(said[0].find("10 ms"), std::string::npos);
    EXPECT_TRUE(b.client.events->heard("kanalwerk/pc/kanal/1/set", "ON", false))
        << "taken: the next message wakes the window again";
}

TEST(MqttBridge, WhatIsNoCommandSwitchesNothingAndIsReportedOncePerKind) {
    Bridged b("-state:3");
    b.client.events->connected();
    b.m.card.clear();
    for (int round = 0; round < 3; ++round) {
        b.client.hear("kanalwerk/pc/kanal/9/set", "ON", false);
        b.client.hear("kanalwerk/pc/kanal/1/set", "{\"state\":\"OFF\"}", false);
        b.client.hear("kanalwerk/pc/kanal/1/set", std::string(1 << 20, 'x'), false);
        b.client.hear("kanalwerk/pc/output/set", "abc", false);
        b.client.hear("kanalwerk/pc/output/set", "0", true);
    }
    EXPECT_TRUE(b.m.card.writes().empty());
    ASSERT_EQ(b.report.messages.size(), 4u);
    EXPECT_NE(b.report.messages[0].find("kanal/9/set"), std::string::npos);
    EXPECT_NE(b.report.messages[1].find("kein Schaltbefehl"), std::string::npos);
    EXPECT_LT(b.report.messages[1].size(), 300u) << "a megabyte is not repeated in the report";
    EXPECT_NE(b.report.messages[2].find("keine Zahl von 0 bis 255"), std::string::npos);
    EXPECT_NE(b.report.messages[3].find("retained"), std::string::npos);
    EXPECT_EQ(relayState(b.form).output, 3);
}

TEST(MqttBridge, ReconnectsWithABackOffAndSaysARefusedLoginOnce) {
    Bridged b("");
    // Down at the start: 1 s, 2 s, 4 s, ...
    const int waits[] = {1000, 2000, 4000, 8000};
    for (const int wait : waits) {
        const int before = b.client.connects;
        b.client.events->lost();
        b.m.clock.advance(wait - 1);
        EXPECT_EQ(b.client.connects, before) << wait;
        b.m.clock.advance(1);
        EXPECT_EQ(b.client.connects, before + 1) << wait;
    }
    b.client.events->connected();
    b.client.events->lost();  // the broker went away: from 1 s again
    b.m.clock.advance(1000);
    EXPECT_EQ(b.client.connects, 6);
    for (int i = 0; i < 3; ++i) {
        b.client.events->refused(5);
        b.client.events->lost();
        b.m.clock.advance(30000);
    }
    ASSERT_EQ(b.report.messages.size(), 1u);
    EXPECT_NE(b.report.messages[0].find("lehnt die Anmeldung ab"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
        b.client.events->refused(MqttEvents::kRefusedTls);
        b.client.events->lost();
        b.m.clock.advance(30000);
    }
    ASSERT_EQ(b.report.messages.size(), 2u) << "a failed TLS handshake is a report of its own";
    EXPECT_NE(b.report.messages[1].find("CAFile"), std::string::npos);
    // Back: everything again, although the broker had it once.
    b.client.sent.clear();
    b.client.events->connected();
    EXPECT_EQ(b.client.sent.size(), 18u);
}

TEST(MqttBridge, TheHandoffSaysOfflineBeforeTheProgramEnds) {
    sim::SimMachine m;
    MainProcess* main = m.startMain("-state:1");
    RecordingClient client;
    SimReport report;
    MqttBridge bridge(*main->form, client, m.clock, report, setupFor("pc"));
    bool endedBeforeOffline = false;
    main->form->beforeHandoff = [&] {
        endedBeforeOffline = main->form->ended();
        bridge.leave();
    };
    bridge.start();
    client.events->connected();
    m.suspend();
    ASSERT_FALSE(client.sent.empty());
    EXPECT_EQ(client.sent.back().topic, "kanalwerk/pc/availability");
    EXPECT_EQ(client.sent.back().payload, "offline");
    EXPECT_FALSE(endedBeforeOffline);
    EXPECT_EQ(client.finishedWithin, 500);
    client.events->lost();
    m.clock.advance(60000);
    EXPECT_EQ(client.connects, 1) << "no new attempt once it has left";
}

TEST(MqttBridge, NoOfflineWhenTheCompanionCannotStart) {
    sim::SimMachine m;
    m.companionInstalled = false;
    MainProcess* main = m.startMain("");
    RecordingClient client;
    SimReport report;
    MqttBridge bridge(*main->form, client, m.clock, report, setupFor("pc"));
    main->form->beforeHandoff = [&] { bridge.leave(); };
    bridge.start();
    client.events->connected();
    client.sent.clear();
    m.suspend();
    EXPECT_TRUE(client.sent.empty()) << "Kanalwerk stays, so it stays online";
}

// As both programs start it: the client only when [MQTT] names a broker, and the handoff then
// says "offline" on its own.
TEST(MqttRun, MakesTheClientOnlyWhenOnAndLeavesAtTheHandoff) {
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "a host" : "no host");
        sim::SimMachine m;
        MainProcess* main = m.startMain("-state:1");
        SimReport report;
        RecordingClient* client = nullptr;
        const MqttSources sources{[on](const std::string& key) {
                                      return key == "Host" && on ? std::string("broker") : "";
                                  },
                                  "PC", [](const std::string&) { return PrivateFile{}; }, true};
        MqttRun run;
        run.start(
            *main->form, sources,
            [&client] {
                auto made = std::make_unique<RecordingClient>();
                client = made.get();
                return made;
            },
            m.clock, report);
        EXPECT_EQ(client != nullptr, on);
        EXPECT_EQ(static_cast<bool>(main->form->beforeHandoff), on);
        if (!on) continue;
        EXPECT_EQ(client->connects, 1);
        EXPECT_EQ(client->options.host, "broker");
        client->events->connected();
        m.suspend();
        ASSERT_FALSE(client->sent.empty());
        EXPECT_EQ(client->sent.back().topic, "kanalwerk/pc/availability");
        EXPECT_EQ(client->sent.back().payload, "offline");
    }
}

struct SetupCase {
    const char* what;
    std::map<std::string, std::string> keys;
    PrivateFile password;
    bool tls;
    bool on;
    const char* report;  // a part of the one report, or nullptr for none
};

TEST(MqttSetup, TheSectionTurnsMqttOnOrSaysWhyNot) {
    const PrivateFile ok{PrivateFile::Outcome::Read, "geheim\nrest"};
    const PrivateFile open{PrivateFile::Outcome::OpenToOthers, ""};
    const PrivateFile gone{PrivateFile::Outcome::Unreadable, ""};
    const SetupCase cases[] = {
        {"no host: off, silently", {{"Port", "1883"}}, ok, true, false, nullptr},
        {"a host", {{"Host", "h"}}, ok, true, true, nullptr},
        {"no port", {{"Host", "h"}, {"Port", "abc"}}, ok, true, false, "Portnummer"},
        {"port 0", {{"Host", "h"}, {"Port", "0"}}, ok, true, false, "Portnummer"},
        {"port 65536", {{"Host", "h"}, {"Port", "65536"}}, ok, true, false, "Portnummer"},
        {"password others can read",
         {{"Host", "h"}, {"User", "u"}, {"PasswordFile", "/p"}},
         open,
         true,
         false,
         "chmod 600"},
        {"password unreadable",
         {{"Host", "h"}, {"User", "u"}, {"PasswordFile", "/p"}},
         gone,
         true,
         false,
         "lesen"},
        {"TLS without TLS", {{"Host", "h"}, {"CAFile", "/ca"}}, ok, false, false, "TLS"},
        {"wildcard prefix", {{"Host", "h"}, {"Discovery", "ha/#"}}, ok, true, false, "+ oder #"},
    };
    for (const SetupCase& c : cases) {
        SCOPED_TRACE(c.what);
        SimReport report;
        MqttSources sources{[&c](const std::string& key) {
                                const auto it = c.keys.find(key);
                                return it == c.keys.end() ? std::string() : it->second;
                            },
                            "WERKSTATT-PC", [&c](const std::string&) { return c.password; }, c.tls};
        const auto setup = readMqttSetup(sources, report);
        EXPECT_EQ(setup.has_value(), c.on);
        if (c.report) {
            ASSERT_EQ(report.messages.size(), 1u);
            EXPECT_NE(report.messages[0].find(c.report), std::string::npos) << report.messages[0];
        } else {
            EXPECT_TRUE(report.messages.empty());
        }
    }
}

TEST(MqttSetup, DefaultsAndWhatTheKeysGive) {
    SimReport report;
    std::map<std::string, std::string> keys{{"Host", "broker.lan"}};
    MqttSources sources{[&keys](const std::string& key) { return keys[key]; }, "WERKSTATT PC",
                        [](const std::string&) {
                            return PrivateFile{PrivateFile::Outcome::Read, "geheim\r\n"};
                        },
                        true};
    auto s = readMqttSetup(sources, report);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->options.port, 1883);
    EXPECT_EQ(s->topics.node, "werkstatt_pc");
    EXPECT_EQ(s->topics.discovery, "homeassistant");
    EXPECT_EQ(s->options.willTopic, "kanalwerk/werkstatt_pc/availability");
    EXPECT_EQ(s->options.willPayload, "offline");
    keys = {{"Host", "b"},      {"CAFile", "/ca.crt"}, {"Node", "Keller/+"},
            {"Discovery", "-"}, {"User", "kw"},        {"PasswordFile", "/p"}};
    s = readMqttSetup(sources, report);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->options.port, 8883);
    EXPECT_EQ(s->topics.node, "Keller__");
    EXPECT_EQ(s->topics.discovery, "");
    EXPECT_EQ(s->options.user, "kw");
    EXPECT_EQ(s->options.password, "geheim");
    EXPECT_TRUE(report.messages.empty());
}

TEST(MqttSetup, TheSectionIsReadFromTheSettingsFile) {
    sim::SimMachine m;
    test::writeFile(m.settingsFile(), "[General]\r\nPort=378\r\n[mqtt]\r\nhost = \"broker\" \r\n");
    const auto read = mqttSection(m.store, m.settingsFile());
    EXPECT_EQ(read("Host"), "broker");
    EXPECT_EQ(read("Port"), "");
}

}  // namespace
}  // namespace kw
