// The words on the broker: topics, what a set topic may carry, the discovery record's JSON and
// the pace of reconnecting.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "main/mqtt/mqtt_rules.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

TEST(MqttRules, NodeNamesAreSafeInTopicsAndIds) {
    struct Case {
        std::string wanted;
        std::string node;
    };
    const Case cases[] = {
        {"werkbank", "werkbank"},
        {"Werk-Bank_2", "Werk-Bank_2"},
        {"a+b#c/d e", "a_b_c_d_e"},  // wildcards and levels would change what the topic means
        {"k\xc3\xbc"
         "che",
         "k__che"},
        {"", "kanalwerk"},
        {"+/#", "kanalwerk"},
        {std::string(100, 'x'), std::string(64, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(topicNode(c.wanted), c.node);
    }
}

TEST(MqttRules, TopicsShowTheChannelNumberTheUserSees) {
    const MqttTopics t{"pc1", "homeassistant"};
    EXPECT_EQ(t.availability(), "kanalwerk/pc1/availability");
    EXPECT_EQ(t.channelState(0), "kanalwerk/pc1/kanal/1/state");
    EXPECT_EQ(t.channelSet(7), "kanalwerk/pc1/kanal/8/set");
    EXPECT_EQ(t.outputState(), "kanalwerk/pc1/output/state");
    EXPECT_EQ(t.outputSet(), "kanalwerk/pc1/output/set");
    EXPECT_EQ(t.discoveryConfig(2), "homeassistant/switch/kanalwerk_pc1_3/config");
}

TEST(MqttRules, SetMessagesAreCommandsOrIgnoredByKind) {
    const MqttTopics t{"pc1", "homeassistant"};
    const std::string ch = "kanalwerk/pc1/kanal/";
    const std::string out = "kanalwerk/pc1/output/set";
    struct Case {
        std::string topic;
        std::string payload;
        bool retained;
        std::optional<ControlCommand> command;
        IgnoredSet ignored;
    };
    const auto cmd = [](Kind k, int i, std::string text = {}) {
        return std::optional<ControlCommand>(ControlCommand{k, i, std::move(text)});
    };
    const auto pulse = [](int i, std::uint32_t ms) {
        ControlCommand c{Kind::Pulse, i, {}};
        c.milliseconds = ms;
        return std::optional<ControlCommand>(c);
    };
    const auto none = std::optional<ControlCommand>();
    const auto badTime = IgnoredSet::NotAPulseTime;
    const auto badSwitch = IgnoredSet::NotASwitchCommand;
    const auto badByte = IgnoredSet::NotAnOutputByte;
    const auto noChannel = IgnoredSet::NoSuchChannel;
    const Case cases[] = {
        {ch + "1/set", "ON", false, cmd(Kind::On, 0), {}},
        {ch + "8/set", "OFF", false, cmd(Kind::Off, 7), {}},
        {ch + "3/set", " toggle\r\n", false, cmd(Kind::Toggle, 2), {}},
        {ch + "3/set", "On", false, cmd(Kind::On, 2), {}},
        {ch + "3/set", "1", false, none, badSwitch},
        {ch + "3/set", "", false, none, badSwitch},
        {ch + "3/set", "{\"state\": \"ON\"}", false, none, badSwitch},
        {ch + "3/set", "{\"state\": \"ON\"", false, none, badSwitch},
        {ch + "3/set", std::string("ON\0OFF", 6), false, none, badSwitch},
        {ch + "3/set", std::string(1 << 20, 'O'), false, none, badSwitch},
        {ch + "3/set", "ON", true, none, IgnoredSet::Retained},
        {ch + "9/set", "ON", false, none, noChannel},
        {ch + "0/set", "ON", false, none, noChannel},
        {ch + "10/set", "ON", false, none, noChannel},
        {ch + "01/set", "ON", false, none, noChannel},
        {ch + "x/set", "ON", false, none, noChannel},
        {ch + "+/set", "ON", false, none, noChannel},
        {out, "5", false, cmd(Kind::Output, 0, "5"), {}},
        {out, " 255\n", false, cmd(Kind::Output, 0, "255"), {}},
        {out, "007", false, cmd(Kind::Output, 0, "7"), {}},
        {out, "256", false, none, badByte},
        {out, "-1", false, none, badByte},
        {out, "&H10", false, none, badByte},
        {out, "12abc", false, none, badByte},
        {out, "1e2", false, none, badByte},
        {out, "", false, none, badByte},
        {out, std::string(1 << 20, '1'), false, none, badByte},
        {out, "5", true, none, IgnoredSet::Retained},
        {ch + "3/pulse", "500", false, pulse(2, 500), {}},
        {ch + "8/pulse", " 86400000\n", false, pulse(7, 86400000), {}},
        {ch + "3/pulse", "0", false, none, badTime},
        {ch + "3/pulse", "86400001", false, none, badTime},
        {ch + "3/pulse", "ON", false, none, badTime},
        {ch + "3/pulse", "1.5", false, none, badTime},
        {ch + "3/pulse", "", false, none, badTime},
        {ch + "9/pulse", "500", false, none, noChannel},
        {ch + "3/pulse", "500", true, none, IgnoredSet::Retained},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic + " <- " + c.payload.substr(0, 20));
        const SetMessage m = readSetMessage(t, c.topic, c.payload, c.retained);
        ASSERT_EQ(m.command.has_value(), c.command.has_value());
        if (c.command) {
            EXPECT_EQ(m.command->kind, c.command->kind);
            EXPECT_EQ(m.command->channel, c.command->channel);
            EXPECT_EQ(m.command->text, c.command->text);
            EXPECT_EQ(m.command->milliseconds, c.command->milliseconds);
        } else {
            EXPECT_EQ(m.ignored, c.ignored);
        }
    }
}

TEST(MqttRules, NamesBecomeValidJsonStrings) {
    struct Case {
        std::string text;
        std::string json;
    };
    const Case cases[] = {
        {"Pumpe", "\"Pumpe\""},
        {"K\xc3\xbc"
         "che \xe2\x82\xac",
         "\"K\xc3\xbc"
         "che \xe2\x82\xac\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"C:\\Lampe", "\"C:\\\\Lampe\""},
        {"a\nb\tc\x01\x7f", "\"a\\u000ab\\u0009c\\u0001\\u007f\""},
        {std::string("a\0b", 3), "\"a\\u0000b\""},
        {"\xff", "\"\\ufffd\""},                        // no UTF-8 lead byte
        {"ab\xc3", "\"ab\\ufffd\""},                    // cut off
        {"\xe2\x82\x41", "\"\\ufffdA\""},               // cut off before an 'A': one replacement
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // overlong '/'
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a lone surrogate
        {"\xf0\x9f\x92\xa1", "\"\xf0\x9f\x92\xa1\""},   // beyond the BMP: kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(jsonString(c.text), c.json);
    }
}

TEST(MqttRules, TheDiscoveryRecordCarriesTheEscapedNameAndTheTopics) {
    const MqttTopics t{"pc1", "homeassistant"};
    const std::string json = discoveryRecord(t, 2,
                                             "Pumpe \"S\xc3\xbc"
                                             "d\"");
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.back(), '}');
    for (const std::string& part :
         {std::string("\"name\":\"Pumpe \\\"S\xc3\xbc"
                      "d\\\"\""),
          std::string("\"unique_id\":\"kanalwerk_pc1_3\""),
          std::string("\"command_topic\":\"kanalwerk/pc1/kanal/3/set\""),
          std::string("\"state_topic\":\"kanalwerk/pc1/kanal/3/state\""),
          std::string("\"availability_topic\":\"kanalwerk/pc1/availability\""),
          std::string("\"payload_on\":\"ON\""), std::string("\"payload_off\":\"OFF\""),
          std::string("\"identifiers\":[\"kanalwerk_pc1\"]"),
          std::string("\"name\":\"Kanalwerk pc1\""), std::string("\"sw_version\":\"1.00\"")}) {
        EXPECT_NE(json.find(part), std::string::npos) << part;
    }
}

TEST(MqttRules, ReconnectingBacksOffToAtMostHalfAMinute) {
    const std::pair<int, int> cases[] = {{0, 1000},  {1, 1000},  {2, 2000},  {3, 4000},
                                         {5, 16000}, {6, 30000}, {7, 30000}, {1000, 30000}};
    for (const auto& [failures, ms] : cases)
        EXPECT_EQ(reconnectDelayMs(failures), ms) << failures;
}

// The same installation gets the same id on every start; a copy of the file on another PC, a
// second user's file with the same Node, or another computer name gets one of its own.
TEST(MqttRules, TheClientIdIsTheInstallations) {
    const std::string id = mqttClientId("keller", "4f3c0e9a", "PC1", "/home/a/.config/k.dat");
    EXPECT_EQ(id, mqttClientId("keller", "4f3c0e9a", "PC1", "/home/a/.config/k.dat"));
    EXPECT_TRUE(id.starts_with("kanalwerk-keller-"));
    EXPECT_EQ(id.size(), std::string("kanalwerk-keller-").size() + 8);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 17), std::string::npos) << id;
    const std::string others[] = {
        mqttClientId("keller", "77aa01b2", "PC1", "/home/a/.config/k.dat"),
        mqttClientId("keller", "4f3c0e9a", "PC2", "/home/a/.config/k.dat"),
        mqttClientId("keller", "4f3c0e9a", "PC1", "/home/b/.config/k.dat"),
        mqttClientId("keller", "4f3c0e9", "aPC1", "/home/a/.config/k.dat"),
        mqttClientId("garage", "4f3c0e9a", "PC1", "/home/a/.config/k.dat"),
    };
    for (const std::string& other : others)
        EXPECT_NE(other, id);
    EXPECT_EQ(blinkGroupsText(0), "0");
    EXPECT_EQ(blinkGroupsText(1), "1");
    EXPECT_EQ(blinkGroupsText(2), "2");
    EXPECT_EQ(blinkGroupsText(3), "1,2");
}

TEST(MqttRules, ReportLinesShowOutsideTextTamed) {
    EXPECT_EQ(shownText("ON", 40), "ON");
    EXPECT_EQ(shownText("a\nb\xff", 40), "a?b?");
    EXPECT_EQ(shownText("\x1b]0;t\x07\xc2\x9b"
                        "2J\x7f",
                        40),
              "?]0;t??2J?")
        << "C0, C1 (an 8-bit CSI) and DEL";
    EXPECT_EQ(shownText("K\xc3\xbc"
                        "che",
                        2),
              "K\xc3\xbc…");
    EXPECT_EQ(shownText(std::string(1 << 20, 'x'), 3), "xxx…");
}

}  // namespace
}  // namespace kw
