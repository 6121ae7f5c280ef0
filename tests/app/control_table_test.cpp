// The table of commands: what each way in makes of it, and the texts a user reads about it, which
// must not drift from what the program accepts.
#include "main/app/control_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "main/app/control_switches.hpp"
#include "platform/program_info.hpp"

namespace kw {
namespace {

using Kind = ControlCommand::Kind;

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const std::string kSource = std::string(KW_TEST_DATA) + "/../..";

// How the man page writes a text: troff takes "-" as a hyphen unless it is "\-".
std::string troff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-') out += '\\';
        out += c;
    }
    return out;
}

// "SetChannel(u channel, b on)", as README's table names a method.
std::string busShown(const ControlVerb& verb) {
    std::string shown = std::string(verb.busMember) + "(";
    std::string_view names = verb.busArgNames;
    for (std::size_t i = 0; i < verb.busSignature.size(); ++i) {
        const std::size_t blank = names.find(' ');
        if (i > 0) shown += ", ";
        shown += std::string(1, verb.busSignature[i]) + ' ' + std::string(names.substr(0, blank));
        names.remove_prefix(blank == std::string_view::npos ? names.size() : blank + 1);
    }
    return shown + ")";
}

TEST(ControlTable, HelpManPageAndReadmeNameEveryCommandAsTheProgramTakesIt) {
    const std::string help(kKanalwerkHelp);
    const std::string man = fileText(kSource + "/platform/linux/package/kanalwerk.1");
    const std::string readme = fileText(kSource + "/README.md");
    ASSERT_FALSE(man.empty());
    ASSERT_FALSE(readme.empty());
    for (const ControlVerb& verb : controlVerbs()) {
        SCOPED_TRACE(verb.switchText);
        EXPECT_NE(help.find(verb.switchText), std::string::npos) << "--help";
        EXPECT_NE(man.find(troff(verb.switchText)), std::string::npos) << "man page";
        EXPECT_NE(readme.find("`" + std::string(verb.switchShown) + "`"), std::string::npos)
            << "README's switch table";
        EXPECT_NE(readme.find("`" + busShown(verb) + "`"), std::string::npos)
            << "README's bus table: " << busShown(verb);
        if (!verb.mqttTopic.empty()) {
            const std::size_t row = readme.find("| `" + std::string(verb.mqttTopic) + "` | in |");
            ASSERT_NE(row, std::string::npos) << "README's MQTT table: " << verb.mqttTopic;
            const std::string line = readme.substr(row, readme.find('\n', row) - row);
            if (!verb.mqttPayload.empty()) {
                EXPECT_NE(line.find("`" + std::string(verb.mqttPayload) + "`"), std::string::npos)
                    << line;
            }
        }
    }
    for (const ControlBusProperty& property : controlBusProperties())
        EXPECT_NE(readme.find("`" + std::string(property.name) + "` (" +
                              std::string(property.busType) + ")"),
                  std::string::npos)
            << property.name;
    EXPECT_NE(man.find(troff(kQuerySwitchText)), std::string::npos);
}

TEST(ControlTable, EveryCommandCrossesTheBusUnchanged) {
    // What the hand-over sends is what the running program makes of it.
    std::vector<ControlCommand> commands;
    for (const ControlVerb& verb : controlVerbs()) {
        switch (verb.value) {
            case ControlValue::None:
                commands.push_back({verb.kind, 0, ""});
                break;
            case ControlValue::Channels:
                for (int i = 0; i < kChannels; ++i)
                    commands.push_back({verb.kind, i, ""});
                break;
            case ControlValue::Byte:
                for (const char* text : {"0", "7", "255"})
                    commands.push_back({verb.kind, 0, text});
                break;
            case ControlValue::ChannelsAndTime:
                for (const std::uint32_t ms : {1u, 500u, 86'400'000u}) {
                    ControlCommand command{verb.kind, 5, ""};
                    command.milliseconds = ms;
                    commands.push_back(command);
                }
                break;
        }
    }
    for (const ControlCommand& command : commands) {
        SCOPED_TRACE(static_cast<int>(command.kind) * 100 + command.channel);
        const auto call = controlBusCall(command);
        ASSERT_TRUE(call);
        const BusDispatch back = controlBusDispatch(*call);
        ASSERT_TRUE(back.command) << back.text;
        EXPECT_EQ(back.command->kind, command.kind);
        EXPECT_EQ(back.command->channel, command.channel);
        EXPECT_EQ(back.command->text, command.text);
        EXPECT_EQ(back.command->milliseconds, command.milliseconds);
    }
    // -output: takes &H too; the bus carries the byte it means.
    const auto hex = controlBusCall({Kind::Output, 0, "&HFF"});
    ASSERT_TRUE(hex);
    EXPECT_EQ(controlBusDispatch(*hex).command->text, "255");
    // What the bus cannot say is not sent in its place.
    EXPECT_FALSE(controlBusCall({Kind::Output, 0, "300"}));
    EXPECT_FALSE(controlBusCall({Kind::On, 8, ""}));
}

TEST(ControlTable, BusCallsThatAreNoCommandAreRefusedByKind) {
    struct Case {
        BusCall call;
        std::optional<Kind> kind;
        int channel;
        const char* error;
    };
    const Case cases[] = {
        {{"SetChannel", "ub", {3, 1}}, Kind::On, 2, ""},
        {{"SetChannel", "ub", {3, 0}}, Kind::Off, 2, ""},
        {{"Toggle", "u", {8}}, Kind::Toggle, 7, ""},
        {{"AllOff", "", {}}, Kind::AllOff, 0, ""},
        {{"Toggle", "u", {0}}, std::nullopt, 0, "InvalidArgs"},
        {{"Toggle", "u", {9}}, std::nullopt, 0, "InvalidArgs"},
        {{"Toggle", "u", {0xFFFFFFFFu}}, std::nullopt, 0, "InvalidArgs"},
        {{"SetChannel", "u", {3}}, std::nullopt, 0, "InvalidArgs"},
        {{"SetChannel", "ub", {3}}, std::nullopt, 0, "InvalidArgs"},  // fewer values than said
        {{"AllOn", "u", {1}}, std::nullopt, 0, "InvalidArgs"},
        {{"SetOutput", "u", {5}}, std::nullopt, 0, "InvalidArgs"},
        {{"Pulse", "uu", {3, 500}}, Kind::Pulse, 2, ""},
        {{"Pulse", "uu", {3, 0}}, std::nullopt, 0, "InvalidArgs"},
        {{"Pulse", "uu", {3, 86'400'001}}, std::nullopt, 0, "InvalidArgs"},
        {{"Pulse", "uu", {9, 500}}, std::nullopt, 0, "InvalidArgs"},
        {{"Pulse", "u", {3}}, std::nullopt, 0, "InvalidArgs"},
        {{"Reboot", "", {}}, std::nullopt, 0, "UnknownMethod"},
        {{"", "", {}}, std::nullopt, 0, "UnknownMethod"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.call.member) + "(" + std::string(c.call.signature) + ")");
        const BusDispatch d = controlBusDispatch(c.call);
        ASSERT_EQ(d.command.has_value(), c.kind.has_value());
        if (c.kind) {
            EXPECT_EQ(d.command->kind, *c.kind);
            EXPECT_EQ(d.command->channel, c.channel);
        } else {
            EXPECT_EQ(d.error, c.error);
            EXPECT_FALSE(d.text.empty());
        }
    }
}

TEST(ControlTable, TheInterfaceSaysEachMethodOnceWithItsArguments) {
    const std::string xml = controlBusInterfaceXml("de.kanalwerk.Kanalwerk");
    for (const ControlVerb& verb : controlVerbs()) {
        const std::string open = "<method name=\"" + std::string(verb.busMember) + "\"";
        const std::size_t at = xml.find(open);
        ASSERT_NE(at, std::string::npos) << verb.busMember;
        EXPECT_EQ(xml.find(open, at + 1), std::string::npos) << verb.busMember;
    }
    EXPECT_NE(xml.find("<arg name=\"channel\" type=\"u\" direction=\"in\"/>\n"
                       "      <arg name=\"on\" type=\"b\" direction=\"in\"/>"),
              std::string::npos);
    EXPECT_NE(xml.find("<property name=\"Channels\" type=\"ab\" access=\"read\"/>"),
              std::string::npos);
}

TEST(ControlTable, MqttListensOncePerTopicAndReadsTheChannelFromIt) {
    const std::string base = "kanalwerk/pc1/";
    EXPECT_EQ(controlMqttFilters(base),
              (std::vector<std::string>{"kanalwerk/pc1/kanal/+/set", "kanalwerk/pc1/output/set",
                                        "kanalwerk/pc1/kanal/+/pulse"}));
    struct Case {
        std::string topic;
        std::size_t verbs;
        std::optional<int> channel;
    };
    const Case cases[] = {
        {"kanalwerk/pc1/kanal/3/set", 3, 2},
        {"kanalwerk/pc1/kanal/3/pulse", 1, 2},
        {"kanalwerk/pc1/kanal/9/set", 3, std::nullopt},
        {"kanalwerk/pc1/kanal//set", 3, std::nullopt},
        {"kanalwerk/pc1/kanal/set", 0, std::nullopt},
        {"kanalwerk/pc1/output/set", 1, std::nullopt},
        {"kanalwerk/pc2/output/set", 0, std::nullopt},
        {"kanalwerk/pc1/kanal/3/state", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.topic);
        const MqttTopicMatch m = controlMqttTopic(base, c.topic);
        EXPECT_EQ(m.verbs.size(), c.verbs);
        EXPECT_EQ(m.channel, c.channel);
    }
}

}  // namespace
}  // namespace kw
