#include "main/core/relay_bank.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/sim_port.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/virtual_clock.hpp"

namespace kw {
namespace {

class RelayBankTest : public ::testing::Test {
protected:
    sim::VirtualClock clock;
    sim::SimPort port{&clock};
    RelayBank bank{port, clock};

    void click(int i) { bank.ToggleChannel(i); }
};

TEST_F(RelayBankTest, ClickingAChannelWritesItsBitOnceAndFollowsWithCheckMarkAndTimers) {
    bank.allOff();  // timers off, so the click must be what enables them
    click(2);
    EXPECT_EQ(bank.txtOutput.get(), "4");
    EXPECT_EQ(port.writes(), (std::vector<sim::PortWrite>{{888, 4, 0}}));
    EXPECT_TRUE(bank.mnuChannelChecked[2]);
    EXPECT_TRUE(bank.timBlink.enabled);
    EXPECT_TRUE(bank.timBlink1.enabled);
    click(2);
    EXPECT_EQ(bank.txtOutput.get(), "0");
    EXPECT_EQ(port.values(), (std::vector<int>{4, 0}));
    EXPECT_FALSE(bank.mnuChannelChecked[2]);
}

TEST_F(RelayBankTest, CheckMarkIsSetBeforeTheWriteAndTimersAfterIt) {
    std::vector<std::string> events;
    bank.mnuChannelChecked[0].observe([&](bool) { events.push_back("check"); });
    bank.txtOutput.observe([&](const std::string&) { events.push_back("output"); });
    bank.timBlink.enabled.observe([&](bool) { events.push_back("timBlink"); });
    bank.timBlink1.enabled.observe([&](bool) { events.push_back("timBlink1"); });
    bank.allOff();
    events.clear();
    click(0);
    EXPECT_EQ(events, (std::vector<std::string>{"check", "output", "timBlink", "timBlink1"}));
}

TEST_F(RelayBankTest, AllOnAndAllOffWriteEveryIntermediateByte) {
    bank.allOn();
    EXPECT_EQ(port.values(), (std::vector<int>{1, 3, 7, 15, 31, 63, 127, 255}));
    EXPECT_EQ(bank.txtOutput.get(), "255");
    port.clear();
    bank.allOn();
    EXPECT_TRUE(port.values().empty());

    bank.allOff();
    EXPECT_EQ(port.values(), (std::vector<int>{254, 252, 248, 240, 224, 192, 128, 0}));
    EXPECT_FALSE(bank.timBlink.enabled);
    EXPECT_FALSE(bank.timBlink1.enabled);
    port.clear();
    bank.allOff();
    EXPECT_TRUE(port.values().empty());
    EXPECT_FALSE(bank.timBlink.enabled);
}

TEST_F(RelayBankTest, AllOnWhenAllAreOnLeavesStoppedTimersStopped) {
    bank.allOn();
    bank.timBlink.enabled = false;
    bank.timBlink1.enabled = false;
    bank.allOn();
    EXPECT_FALSE(bank.timBlink.enabled);
    EXPECT_FALSE(bank.timBlink1.enabled);
}

// The output text as typed, then an optional channel switched on.
TEST_F(RelayBankTest, TypedOutputTextsAndTheChannelArithmeticOnThem) {
    struct Case {
        const char* typed;
        std::vector<int> writesWhenTyped;
        int channelOn;  // -1: none
        const char* outputAfter;
        std::vector<int> writesAfter;
    };
    const Case cases[] = {
        {"5", {5}, 1, "7", {7}},
        {"2.5", {2}, -1, "2.5", {}},
        {"3.5", {4}, 0, "5", {5}},
        {"", {0}, -1, "", {}},
        {"-", {0}, -1, "-", {}},
        {"abc", {0}, 3, "8", {8}},
        {"12abc", {12}, -1, "12abc", {}},
        {"1 2", {12}, -1, "1 2", {}},
        {"&HFF", {255}, -1, "&HFF", {}},
        // Not a byte: nothing reaches the card, the text stays as typed.
        {"256", {}, -1, "256", {}},
        {"-1", {}, -1, "-1", {}},
        {"255.5", {}, -1, "255.5", {}},
        {"1e30", {}, -1, "1e30", {}},
        // The channel arithmetic keeps bits above 7 when switching on; the write is refused.
        {"300", {}, 0, "301", {}},
        // Beyond 32 bits the output reads as 0: the channel's bit alone.
        {"1e30", {}, 4, "16", {16}},
        {"99999999999", {}, 7, "128", {128}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        sim::SimPort p;
        sim::VirtualClock k;
        RelayBank b{p, k};
        b.txtOutput = "x";  // a start that differs from every case, so the typing is a change
        p.clear();
        b.txtOutput = c.typed;
        EXPECT_EQ(p.values(), c.writesWhenTyped);
        for (int i = 0; i < kChannels; ++i)
            EXPECT_TRUE(b.chkChannel[i] == 0 && !b.mnuChannelChecked[i])
                << "typing moves no button";
        p.clear();
        if (c.channelOn >= 0) b.ToggleChannel(c.channelOn);
        EXPECT_EQ(b.txtOutput.get(), c.outputAfter);
        EXPECT_EQ(p.values(), c.writesAfter);
    }
}

TEST_F(RelayBankTest, SwitchingOffMasksWithTwoFiftyFiveMinusTheBit) {
    bank.txtOutput = "300";
    bank.chkChannel[0] = 1;
    EXPECT_EQ(bank.txtOutput.get(), "301");
    bank.chkChannel[0] = 0;
    EXPECT_EQ(bank.txtOutput.get(), "44");
    EXPECT_EQ(port.values(), (std::vector<int>{44}));
}

TEST_F(RelayBankTest, PortTextIsReadAsHexadecimalAtEveryWrite) {
    struct Case {
        const char* port;
        std::vector<int> addresses;  // empty: nothing written
    };
    const Case cases[] = {
        {"378", {888}},     {"278", {632}},
        {"", {0}},          {"0x378", {0}},
        {"&H378", {0}},     {"D800", {-10240}},
        {"d800", {-10240}}, {"1D800", {120832}},
        {"FFFFFFFF", {-1}}, {"7FFFFFFF", {2147483647}},
        {"100000000", {}},  {"FFFFFFFFFFFF", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        sim::SimPort p;
        sim::SimReport reports;
        RelayBank b{p, clock};
        b.reportTo(reports);
        b.txtPort = c.port;
        EXPECT_TRUE(p.writes().empty()) << "changing the port text writes nothing";
        b.ToggleChannel(0);
        b.ToggleChannel(0);
        std::vector<int> addresses;
        for (const auto& w : p.writes())
            addresses.push_back(w.address);
        EXPECT_EQ(addresses.size(), c.addresses.empty() ? 0u : 2u);
        if (!c.addresses.empty()) {
            EXPECT_EQ(addresses[0], c.addresses[0]);
            EXPECT_EQ(p.writes()[0].value, 1);
        }
        // An address that names no port is said once, however often it is written to.
        if (c.addresses.empty()) {
            ASSERT_EQ(reports.messages.size(), 1u);
            EXPECT_EQ(reports.messages[0], std::string("Kanalwerk: Die Portadresse „") + c.port +
                                               "“ passt nicht in 32 Bit; an die Relaiskarte wird "
                                               "nichts geschrieben. Ins Feld „Relaiskarten-Port:“ "
                                               "gehört die Adresse der Karte in "
                                               "Hexadezimalziffern, etwa 378.");
        } else {
            EXPECT_TRUE(reports.messages.empty());
        }
    }
}

// A pasted text in the port field is reported by its start only, never cut inside a character.
TEST_F(RelayBankTest, ALongPortTextIsReportedByItsStart) {
    sim::SimReport reports;
    bank.reportTo(reports);
    bank.txtPort = std::string(31, '1') + "ä" + std::string(100000, '0');
    click(0);
    EXPECT_TRUE(port.writes().empty());
    ASSERT_EQ(reports.messages.size(), 1u);
    EXPECT_NE(reports.messages[0].find("„" + std::string(31, '1') + "…“"), std::string::npos)
        << reports.messages[0];
    EXPECT_LT(reports.messages[0].size(), 300u);
}

TEST_F(RelayBankTest, ARefusedWriteLeavesTheCardWithItsLastByte) {
    click(0);
    bank.txtOutput = "256";
    bank.txtPort = "100000000";
    bank.txtOutput = "3";
    EXPECT_EQ(port.values(), (std::vector<int>{1}));
    bank.txtPort = "378";
    bank.WritePort();
    EXPECT_EQ(port.values(), (std::vector<int>{1, 3}));
}

}  // namespace
}  // namespace kw
