#include "main/core/relay_bank.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/core/blink_groups.hpp"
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
        // A channel change on a text that holds no byte works on the card's byte (0 here).
        {"300", {}, 0, "1", {1}},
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

// The card has a byte, the user types a number that is none (the write is refused), then a
// channel changes: exactly that channel switches on the card's byte, and the field shows the
// result. Meanwhile a handoff carries the card's byte, not the typed text.
TEST_F(RelayBankTest, ATextThatHoldsNoByteLeavesTheOtherRelaysAsTheCardHasThem) {
    struct Case {
        const char* typed;
        int channel;
        const char* outputAfter;
        int written;
        int writtenBack;  // the same channel once more
    };
    // Card 30 (channels 2 to 5 on, buttons 3 and 4 pressed, so that one switches off).
    const Case cases[] = {
        {"300", 0, "31", 31, 30},         // on: 30 OR 1, not 300 OR 1 = 301
        {"300", 2, "26", 26, 30},         // off: 30 AND 251, not 300 AND 251 = 40
        {"256", 7, "158", 158, 30},       // not 256 OR 128 = 384
        {"-1", 0, "31", 31, 30},          // not -1 OR 1 = -1, which no click would mend
        {"-1", 1, "30", 30, 28},          // its bit is set already: the card's byte again
        {"255.5", 0, "31", 31, 30},       // rounds to 256
        {"4294967296", 6, "94", 94, 30},  // beyond 32 bits, not read as 0
        {"1e10", 0, "31", 31, 30},
        {"&H100", 3, "22", 22, 30},
        {"99999999999999999999", 5, "62", 62, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " then channel " + std::to_string(c.channel));
        sim::SimPort p;
        RelayBank b{p, clock};
        b.chkChannel[2] = 1;
        b.chkChannel[3] = 1;
        b.txtOutput = "30";
        EXPECT_EQ(b.lastByte(), 30);
        p.clear();
        b.txtOutput = c.typed;
        EXPECT_TRUE(p.values().empty()) << "no byte, no write";
        EXPECT_EQ(b.lastByte(), 30);
        EXPECT_EQ(b.outputToHandOver(), "30") << "the standby restores what the card has";
        b.ToggleChannel(c.channel);
        EXPECT_EQ(b.txtOutput.get(), c.outputAfter);
        EXPECT_EQ(p.values(), std::vector<int>{c.written});
        EXPECT_EQ(b.outputToHandOver(), c.outputAfter);
        // The next change goes on from there, as from any typed byte.
        p.clear();
        b.ToggleChannel(c.channel);
        EXPECT_EQ(p.values(), std::vector<int>{c.writtenBack});
    }
}

// A text that holds a byte travels unchanged; one that a restart could not read back as the
// byte the card has travels as that byte.
TEST_F(RelayBankTest, TheOutputTheHandoffCarries) {
    struct Case {
        const char* typed;
        const char* handedOver;
    };
    const Case cases[] = {
        {"5", "5"},   {"2.5", "2"}, {"3.5", "4"},  {"&HFF", "255"},     {"12abc", "12"},
        {"", "0"},    {"abc", "0"}, {"1 2", "12"}, {"5 NOHIDE", "5"},   {"7 \"-wait", "7"},
        {"300", "9"}, {"-1", "9"},  {"1e30", "9"}, {"4294967296", "9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        sim::SimPort p;
        RelayBank b{p, clock};
        b.txtOutput = "9";
        b.txtOutput = c.typed;
        EXPECT_EQ(b.outputToHandOver(), c.handedOver);
    }
    // Before any text changed, the card's byte is the initial text's.
    EXPECT_EQ(bank.lastByte(), 0);
    EXPECT_EQ(bank.outputToHandOver(), "0");
}

// A blinking channel ticks on the card's byte too: the other relays stay as they are.
TEST_F(RelayBankTest, ABlinkingChannelWithATextThatHoldsNoByte) {
    BlinkGroups blink{bank};
    bank.txtOutput = "30";
    blink.group1.member[0] = 1;
    bank.txtOutput = "300";
    port.clear();
    clock.advance(1000);
    EXPECT_EQ(bank.txtOutput.get(), "31");
    clock.advance(1000);
    EXPECT_EQ(port.values(), (std::vector<int>{31, 30}));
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
            EXPECT_EQ(reports.messages[0], std::string("Die Portadresse „") + c.port +
                                               "“ passt nicht in 32 Bit; an die Relaiskarte wird "
                                               "nichts geschrieben. Ins Feld „Relaiskarten-Port:“ "
                                               "gehört die Adresse der Karte in "
                                               "Hexadezimalziffern, etwa 378.");
        } else {
            EXPECT_TRUE(reports.messages.empty());
        }
    }
}

// A pasted text in the port field is reported by its first 32 characters only, never cut
// inside one.
TEST_F(RelayBankTest, ALongPortTextIsReportedByItsStart) {
    std::string euros;
    for (int i = 0; i < 40; ++i)
        euros += "€";  // what follows the digits does not count
    const struct {
        std::string text, shown;
    } cases[] = {
        {std::string(31, '1') + "ää" + std::string(100000, '0'), std::string(31, '1') + "ä…"},
        {"FFFFFFFFF" + euros, "FFFFFFFFF" + euros.substr(0, 23 * 3) + "…"},
        {std::string(32, '1'), std::string(32, '1')},
    };
    for (const auto& c : cases) {
        sim::SimReport reports;
        bank.reportTo(reports);
        bank.txtPort = c.text;
        click(0);
        EXPECT_TRUE(port.writes().empty());
        ASSERT_EQ(reports.messages.size(), 1u);
        EXPECT_NE(reports.messages[0].find("„" + c.shown + "“"), std::string::npos)
            << reports.messages[0];
        EXPECT_LT(reports.messages[0].size(), 400u);
    }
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
