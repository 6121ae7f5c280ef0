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

// The program started with `settings` as its file, when given.
MainForm& startWith(sim::SimMachine& m, const std::string& args, const std::string& settings) {
    if (!settings.empty()) test::writeFile(m.settingsFile(), settings);
    return *m.startMain(args)->form;
}

struct Bridged {
    explicit Bridged(const std::string& args, const std::string& discovery = "homeassistant",
                     const std::string& settings = "")
        : form(startWith(m, args, settings)),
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
              (std::vector<std::string>{"kanalwerk/pc/kanal/+/set", "kanalwerk/pc/output/set",
                                        "kanalwerk/pc/kanal/+/pulse", "kanalwerk/pc/client"}));
    ASSERT_FALSE(b.client.sent.empty());
    EXPECT_EQ(b.client.sent.back().topic, "kanalwerk/pc/availability");
    EXPECT_EQ(b.client.sent.back().payload, "online");
    for (const auto& p : b.client.sent)
        EXPECT_TRUE(p.retained) << p.topic;
    const auto last = b.client.last();
    EXPECT_EQ(b.client.sent.size(), 1 + 8u * 4 + 1 + 1 + 1)
        << "the client id, a record, a pulse button's record (empty: no time), a blink and a "
           "state per channel, the output, the card, online";
    EXPECT_EQ(b.client.sent.front().topic, "kanalwerk/pc/client");
    EXPECT_EQ(b.client.sent.front().payload, "kanalwerk-pc");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/1/blink"), "0");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/1/state"), "ON");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/2/state"), "OFF");
    EXPECT_EQ(last.at("kanalwerk/pc/kanal/3/state"), "ON");
    EXPECT_EQ(last.at("kanalwerk/pc/output/state"), "5");
    EXPECT_NE(last.at("homeassistant/switch/kanalwerk_pc_4/config").find("\"name\":\"Kanal 4\""),
              std::string::npos);
}

// Home Assistant marks the switches unavailable on "offline": that is what they are while the
// simulated card stands in for a port that could not be reached, so that an ON is not answered
// ON with nothing switched. The retained card record says which way, or why not.
TEST(MqttBridge, TheCardRecordAndAvailabilitySayWhetherTheRelaysAreDriven) {
    using Kind = CardWay::Kind;
    struct Case {
        CardWay way;
        const char* availability;
        const char* card;
    };
    const Case cases[] = {
        {{Kind::Hardware, 0x378, "/dev/parport0"},
         "online",
         R"({"way":"hardware","port":"0378","device":"/dev/parport0"})"},
        {{Kind::SimulatedAsked, 0x378, ""},
         "online",
         R"({"way":"simulated","why":"asked","port":"0378"})"},
        {{Kind::SimulatedNoPort, 0x378, "Kein Zugriff auf /dev/parport0 (\"lp\")"},
         "offline",
         R"j({"way":"simulated","why":"no_port","port":"0378","text":"Kein Zugriff auf /dev/parport0 (\"lp\")"})j"},
        {{}, "offline", R"({"way":"none","why":"no_port_address"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.card);
        sim::SimMachine m;
        m.card.way = c.way;
        MainForm& form = *m.startMain("-state:1")->form;
        RecordingClient client;
        SimReport report;
        MqttBridge bridge(form, client, m.clock, report, setupFor("pc"));
        bridge.start();
        client.events->connected();
        ASSERT_GE(client.sent.size(), 2u);
        const auto& card = client.sent[client.sent.size() - 2];
        EXPECT_EQ(card.topic, "kanalwerk/pc/card");
        EXPECT_EQ(card.payload, c.card);
        EXPECT_TRUE(card.retained);
        EXPECT_EQ(client.sent.back().topic, "kanalwerk/pc/availability");
        EXPECT_EQ(client.sent.back().payload, c.availability) << "last, after every state";
        EXPECT_TRUE(client.sent.back().retained);
        // A click sends its state, not the card again.
        client.sent.clear();
        form.channelClicked(1);
        m.clock.advance(1);
        EXPECT_FALSE(client.sent.empty());
        for (const auto& p : client.sent)
            EXPECT_TRUE(p.topic != "kanalwerk/pc/card" && p.topic != "kanalwerk/pc/availability")
                << p.topic;
    }
}

TEST(MqttBridge, AWayFoundOrLostLaterGoesOutAtOnce) {
    sim::SimMachine m;
    m.card.way = {CardWay::Kind::SimulatedNoPort, 0x378, "Kein Parallelport an 0378 erreichbar"};
    MainForm& form = *m.startMain("")->form;
    RecordingClient client;
    SimReport report;
    MqttBridge bridge(form, client, m.clock, report, setupFor("pc"));
    bridge.start();
    client.events->connected();
    EXPECT_EQ(client.last().at("kanalwerk/pc/availability"), "offline");
    client.sent.clear();
    m.card.way = {CardWay::Kind::Hardware, 0x278, "/dev/parport0"};
    form.channelClicked(2);
    const auto last = client.last();
    EXPECT_EQ(last.at("kanalwerk/pc/card"),
              R"({"way":"hardware","port":"0278","device":"/dev/parport0"})");
    EXPECT_EQ(last.at("kanalwerk/pc/availability"), "online");
    // Lost while the broker is away: what the next connection says.
    client.events->lost();
    m.card.way = {CardWay::Kind::SimulatedNoPort, 0x278, "weg"};
    form.channelClicked(0);
    client.sent.clear();
    m.clock.advance(1000);
    client.events->connected();
    EXPECT_EQ(client.last().at("kanalwerk/pc/availability"), "offline");
    // The handoff still says offline, once.
    client.sent.clear();
    bridge.leave();
    ASSERT_EQ(client.sent.size(), 1u);
    EXPECT_EQ(client.sent[0].payload, "offline");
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
    // A name: the record of its channel again, with the name the tray shows, once the field
    // is left; typed letter by letter it is not one record per letter.
    b.form.nameFocused(4);
    const std::string name =
        "Pumpe \"S\xc3\xbc"
        "d\"";
    for (std::size_t letters = 1; letters <= name.size(); ++letters) {
        b.form.nameEdited(4, name.substr(0, letters));
        b.m.clock.advance(1);
    }
    EXPECT_TRUE(b.client.sent.empty()) << "nothing while the field is being edited";
    b.form.nameBlurred(4);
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
    // As typed into the field: the byte goes to the card, the buttons stay as they were, and
    // each channel's state is its bit on the card, whatever its button shows.
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/1/state"), "ON");
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/3/state"), "OFF");
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/8/state"), "ON");
    EXPECT_EQ(b.form.bank.chkChannel[2].get(), 1);
    EXPECT_TRUE(b.report.messages.empty());
}

// What a broker holds retained, after window changes and set topics, against the card.
TEST(MqttBridge, TheStatesOnTheBrokerAreTheCardsBits) {
    struct Step {
        const char* topic;  // a set topic below kanalwerk/pc/, or "click:K", "type:TEXT"
        const char* payload;
    };
    struct Case {
        const char* what;
        int startState;
        std::vector<Step> steps;
        int card;
    };
    const Case cases[] = {
        {"a typed byte", 141, {{"type:5", ""}}, 5},
        {"output/set", 141, {{"output/set", "5"}}, 5},
        {"ON where the button is on and the bit off",
         141,
         {{"type:5", ""}, {"kanal/4/set", "ON"}},
         13},
        {"OFF where the button is off and the bit on",
         0,
         {{"type:255", ""}, {"kanal/2/set", "OFF"}},
         253},
        {"TOGGLE flips the card's bit", 0, {{"type:129", ""}, {"kanal/8/set", "TOGGLE"}}, 1},
        {"a click after a typed byte", 0, {{"type:129", ""}, {"click:2", ""}}, 131},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bridged b("-state:" + std::to_string(c.startState));
        b.client.events->connected();
        for (const Step& step : c.steps) {
            const std::string topic = step.topic;
            if (topic.rfind("click:", 0) == 0)
                b.form.channelClicked(std::stoi(topic.substr(6)) - 1);
            else if (topic.rfind("type:", 0) == 0)
                b.form.outputEdited(topic.substr(5));
            else
                b.client.hear("kanalwerk/pc/" + topic, step.payload, false);
            b.m.clock.advance(1);
            const int card = b.m.card.writes().back().value;
            const auto held = b.client.last();
            EXPECT_EQ(held.at("kanalwerk/pc/output/state"), std::to_string(card)) << topic;
            for (int i = 0; i < kChannels; ++i)
                EXPECT_EQ(held.at("kanalwerk/pc/kanal/" + std::to_string(i + 1) + "/state"),
                          (card >> i) & 1 ? "ON" : "OFF")
                    << topic << ", channel " << i + 1;
        }
        EXPECT_EQ(b.m.card.writes().back().value, c.card);
    }
}

TEST(MqttBridge, APulseTopicSwitchesOnAndTheProgramSwitchesOffAndHomeAssistantGetsAButton) {
    Bridged b("", "homeassistant", "[Pulse]\r\nChn_4=1500\r\n");
    b.client.events->connected();
    const auto last = b.client.last();
    // A button only where a time is stored; the others' records are emptied.
    const std::string button = last.at("homeassistant/button/kanalwerk_pc_5_puls/config");
    EXPECT_NE(button.find("\"command_topic\":\"kanalwerk/pc/kanal/5/pulse\""), std::string::npos)
        << button;
    EXPECT_NE(button.find("\"payload_press\":\"1500\""), std::string::npos) << button;
    EXPECT_EQ(last.at("homeassistant/button/kanalwerk_pc_1_puls/config"), "");
    b.m.card.clear();
    b.client.hear("kanalwerk/pc/kanal/2/pulse", "250", false);
    ASSERT_EQ(b.m.card.writes().size(), 1u);
    EXPECT_EQ(b.m.card.writes()[0].value, 2);
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/2/state"), "ON");
    b.m.clock.advance(249);
    EXPECT_EQ(b.m.card.writes().size(), 1u) << "not a millisecond early";
    b.m.clock.advance(2);
    ASSERT_EQ(b.m.card.writes().size(), 2u);
    EXPECT_EQ(b.m.card.writes()[1].value, 0);
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/2/state"), "OFF");
    // A time that is none switches nothing and is said once.
    b.client.hear("kanalwerk/pc/kanal/2/pulse", "0", false);
    b.client.hear("kanalwerk/pc/kanal/2/pulse", "lange", false);
    EXPECT_EQ(b.m.card.writes().size(), 2u);
    ASSERT_EQ(b.report.messages.size(), 1u);
    EXPECT_NE(b.report.messages[0].find("86400000"), std::string::npos);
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
    b.m.clock.advance(kStandingMs);
    b.client.events->lost();  // the broker went away after a while: from 1 s again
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
    EXPECT_EQ(b.client.sent.size(), 36u);
}

// A connection the broker ends within seconds (another client with the same id takes it over)
// counts as a failure: the wait keeps growing, and three of them in a row are said once.
TEST(MqttBridge, AConnectionLostAtOnceKeepsTheBackOffGrowing) {
    Bridged b("");
    std::vector<int> waits;
    for (int round = 0; round < 8; ++round) {
        b.client.events->connected();
        b.m.clock.advance(2000);
        const int before = b.client.connects;
        b.client.events->lost();
        int waited = 0;
        while (b.client.connects == before && waited < 60000) {
            b.m.clock.advance(100);
            waited += 100;
        }
        waits.push_back(waited);
    }
    EXPECT_EQ(waits, (std::vector<int>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    ASSERT_EQ(b.report.messages.size(), 1u);
    EXPECT_NE(b.report.messages[0].find("kurz nach der Anmeldung"), std::string::npos);
    EXPECT_NE(b.report.messages[0].find("kanalwerk-pc"), std::string::npos);
    // One that stands a minute starts the count anew.
    b.client.events->connected();
    b.m.clock.advance(kStandingMs);
    const int before = b.client.connects;
    b.client.events->lost();
    b.m.clock.advance(1000);
    EXPECT_EQ(b.client.connects, before + 1);
    EXPECT_EQ(b.report.messages.size(), 1u);
}

// Two programs under one Node (one kanalwerk.dat copied to two PCs): the one already there
// hears the other's client id as it connects, and says so once. An id kept retained from an
// earlier run, or its own, says nothing.
TEST(MqttBridge, ASecondProgramUnderTheSameNodeIsReportedOnce) {
    Bridged b("-state:1");
    b.client.events->connected();
    b.m.card.clear();
    b.client.hear("kanalwerk/pc/client", "kanalwerk-pc-0badf00d", true);
    b.client.hear("kanalwerk/pc/client", "kanalwerk-pc", false);
    EXPECT_TRUE(b.report.messages.empty());
    for (int i = 0; i < 3; ++i)
        b.client.hear("kanalwerk/pc/client", "kanalwerk-pc-\x1b[2J12345678", false);
    ASSERT_EQ(b.report.messages.size(), 1u);
    EXPECT_NE(b.report.messages[0].find("zweites Programm"), std::string::npos);
    EXPECT_NE(b.report.messages[0].find("kanalwerk-pc-?[2J12345678"), std::string::npos);
    EXPECT_TRUE(b.m.card.writes().empty()) << "no command";
}

// Channels blinking at 30 and 70 ms change the card about fifty times a second; the broker gets
// each channel's state and the output at most once a second (what it is then: the last state
// wins), and when the blinking ends the last state is what the card holds. kanal/K/blink names
// the group.
TEST(MqttBridge, ABlinkingChannelsStateGoesOutOncePerSecond) {
    Bridged b("");
    b.client.events->connected();
    b.form.scrolled(ControlId::sldSpeed, 30);
    b.form.scrolled(ControlId::sldSpeed1, 70);
    for (int i = 0; i < kChannels; ++i)
        b.form.clicked(i < 6 ? ControlId::chkBlink : ControlId::chkBlink1, i);
    b.m.clock.advance(1);
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/1/blink"), "1");
    EXPECT_EQ(b.client.last().at("kanalwerk/pc/kanal/8/blink"), "2");
    b.client.sent.clear();
    b.m.card.clear();
    // When each message went out, on the virtual clock.
    std::map<std::string, std::vector<int>> when;
    for (int ms = 5; ms <= 10000; ms += 5) {
        const std::size_t before = b.client.sent.size();
        b.m.clock.advance(5);
        for (std::size_t k = before; k < b.client.sent.size(); ++k)
            when[b.client.sent[k].topic].push_back(ms);
    }
    ASSERT_GT(b.m.card.writes().size(), 400u) << "it did blink";
    for (const auto& p : b.client.sent)
        EXPECT_TRUE(p.topic.ends_with("/state")) << p.topic << " while only the states change";
    ASSERT_EQ(when.size(), 9u) << "every state and the output still go out";
    for (const auto& [topic, times] : when) {
        EXPECT_GE(times.size(), 2u) << topic << ": still followed";
        for (std::size_t k = 1; k < times.size(); ++k)
            EXPECT_GE(times[k] - times[k - 1], 1000) << topic << " at " << times[k];
    }
    // The blinking ends: the states are the card's at once, nothing later.
    for (int i = 0; i < kChannels; ++i)
        b.form.clicked(i < 6 ? ControlId::chkBlink : ControlId::chkBlink1, i);
    b.m.clock.advance(1);
    const RelayState state = relayState(b.form);
    const auto last = b.client.last();
    for (int i = 0; i < kChannels; ++i) {
        EXPECT_EQ(last.at("kanalwerk/pc/kanal/" + std::to_string(i + 1) + "/state"),
                  state.on[i] ? "ON" : "OFF")
            << i;
        EXPECT_EQ(last.at("kanalwerk/pc/kanal/" + std::to_string(i + 1) + "/blink"), "0");
    }
    EXPECT_EQ(last.at("kanalwerk/pc/output/state"), std::to_string(state.output));
    b.client.sent.clear();
    b.m.clock.advance(5000);
    EXPECT_TRUE(b.client.sent.empty()) << "the pace stops with the blinking";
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
    const PrivateFile made{PrivateFile::Outcome::NotAFile, ""};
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
        {"password file under /proc",
         {{"Host", "h"}, {"User", "u"}, {"PasswordFile", "/proc/self/environ"}},
         made,
         true,
         false,
         "keine gewöhnliche Datei"},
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

// Each system's way to make the file the owner's alone, in the one report.
TEST(MqttSetup, ThePasswordFileOthersCanReadIsReportedWithTheSystemsFix) {
    for (const char* fix : {"", "icacls DATEI /inheritance:r /grant:r %USERNAME%:F"}) {
        SCOPED_TRACE(fix);
        SimReport report;
        MqttSources sources{[](const std::string& key) {
                                return key == "Host"           ? std::string("h")
                                       : key == "PasswordFile" ? std::string("C:\\p.txt")
                                                               : std::string();
                            },
                            "PC",
                            [](const std::string&) {
                                return PrivateFile{PrivateFile::Outcome::OpenToOthers, "x"};
                            },
                            true};
        if (*fix) sources.passwordFileFix = fix;
        EXPECT_FALSE(readMqttSetup(sources, report));
        ASSERT_EQ(report.messages.size(), 1u);
        EXPECT_EQ(report.messages[0],
                  std::string("MQTT bleibt aus: Die Passwortdatei C:\\p.txt können auch andere "
                              "Benutzer lesen (nur der Besitzer darf: ") +
                      (*fix ? fix : "chmod 600") + ").");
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
