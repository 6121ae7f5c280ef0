#include "main/port/port_policy.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

namespace kw {
namespace {

// A system's port driver as the rule sees it: what it lists, whether it opens, what it writes.
class FakeDriver : public PortDriver {
public:
    std::vector<PortRange> listed;
    bool opens = true;

    int listings = 0;
    std::vector<std::uint16_t> opened;
    std::vector<std::pair<std::int32_t, int>> writes;

    std::vector<PortRange> listedParallelPorts() override {
        ++listings;
        return listed;
    }
    bool open(std::uint16_t port) override {
        opened.push_back(port);
        return opens;
    }
    std::string noWayReason() const override { return "Kein Treiber für " + portHex(opened[0]); }
    std::string wayName() const override { return opens && !opened.empty() ? "/dev/parport1" : ""; }
    void write(std::int32_t address, std::uint8_t value) override {
        writes.emplace_back(address, value);
    }
};

class Reports : public ReportService {
public:
    std::vector<std::string> messages;
    void report(const std::string& message) override { messages.push_back(message); }
};

struct Rule {
    explicit Rule(std::vector<PortRange> listed = {}, bool opens = true, bool forced = false)
        : policy(
              driver, reports, [this](const std::string& line) { said.push_back(line); }, forced) {
        driver.listed = std::move(listed);
        driver.opens = opens;
    }
    FakeDriver driver;
    Reports reports;
    std::vector<std::string> said;
    PortPolicy policy;
};

TEST(PortPolicy, TheIoPortAnAddressMeans) {
    struct Case {
        std::int32_t address;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {0, 0},
        {0x378, 0x378},
        {0xFFFF, 0xFFFF},
        {0x10000, std::nullopt},
        {0x10CF9, {}},
        {0x10378, {}},
        {-1, 0xFFFF},
        {-10240, 0xD800},
        {-32768, 0x8000},
        {-32769, std::nullopt},
        {INT_MIN, std::nullopt},
        {INT_MAX, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ioPortOf(c.address), c.port) << c.address;
}

// Which addresses reach the driver: the classic bases, the first address of each listed range,
// and nothing else: not the registers after a base, not the chipset's or the PCI configuration's
// ports, not COM1 or the disk controller, not what wraps to one of them.
TEST(PortPolicy, WritesOnlyWhereAParallelPortCanBe) {
    const std::vector<PortRange> listed = {{0xD800, 0xD807}, {0xD400, 0xD403}, {0xE010, 0xE012}};
    struct Case {
        const char* name;
        std::int32_t address;
        bool written;
    };
    const Case cases[] = {
        {"classic 0378", 0x378, true},
        {"classic 0278", 0x278, true},
        {"classic 03BC", 0x3BC, true},
        {"status register of 0378", 0x379, false},
        {"control register of 0378", 0x37A, false},
        {"listed PCIe card, typed D800", -10240, true},
        {"listed PCIe card, as a positive number", 0xD800, true},
        {"listed ECP range", 0xD400, true},
        {"inside a listed range", 0xD801, false},
        {"listed, above 8000 typed E010", 0xE010 - 0x10000, true},
        {"reset control", 0xCF9, false},
        {"PCI configuration address", 0xCF8, false},
        {"PCI configuration data", 0xCFC, false},
        {"COM1", 0x3F8, false},
        {"ATA command", 0x1F7, false},
        {"wraps to 0CF9", 0x10CF9, false},
        {"wraps to 0378", 0x10378, false},
        {"wraps to D800", 0x1D800, false},
        {"system board", 0x80, false},
        {"empty port text", 0, false},
        {"FFFF", -1, false},
        {"far negative", INT_MIN, false},
        {"far positive", INT_MAX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rule rule(listed);
        rule.policy.writePort(c.address, 6);
        rule.policy.writePort(c.address, 7);
        if (c.written) {
            EXPECT_EQ(rule.driver.writes,
                      (std::vector<std::pair<std::int32_t, int>>{{c.address, 6}, {c.address, 7}}));
            EXPECT_EQ(rule.driver.opened, (std::vector<std::uint16_t>{*ioPortOf(c.address)}));
            EXPECT_TRUE(rule.reports.messages.empty());
        } else {
            EXPECT_TRUE(rule.driver.writes.empty());
            EXPECT_TRUE(rule.driver.opened.empty()) << "a refused address chooses no way";
            ASSERT_EQ(rule.reports.messages.size(), 1u);
            EXPECT_NE(rule.reports.messages[0].find("Port " + addressHex(c.address) + " "),
                      std::string::npos)
                << rule.reports.messages[0];
        }
        EXPECT_TRUE(rule.said.empty());
    }
}

// The report says why and where to look up the card's address, once per address.
TEST(PortPolicy, ReportsEachRefusedAddressOnce) {
    Rule rule;
    for (const std::int32_t address : {0xCF9, 0xCF9, 0x10CF9, 0x378, 0xCF9, 0x37, 0x10CF9, 0x37})
        rule.policy.writePort(address, 6);
    EXPECT_EQ(rule.driver.writes, (std::vector<std::pair<std::int32_t, int>>{{0x378, 6}}));
    const std::string tail =
        "; dorthin wird nichts geschrieben. Die Adresse der Karte zeigt unter Linux „cat "
        "/proc/ioports“ (Zeile „parport“), unter Windows der Geräte-Manager (Anschlüsse, LPT1, "
        "Ressourcen); üblich sind 378, 278 und 3BC.";
    EXPECT_EQ(rule.reports.messages,
              (std::vector<std::string>{
                  "Port 0CF9 ist kein Parallelport" + tail,
                  "Port 10CF9 liegt jenseits von FFFF, wo es keine Ports gibt" + tail,
                  "Port 0037 gehört zur Hauptplatine" + tail}));
}

// The system's list is asked for each address that is no classic base, once: a card the system
// lists only later (a driver loaded meanwhile) is found at its next new address.
TEST(PortPolicy, AsksTheSystemsListOncePerAddress) {
    Rule rule;
    rule.policy.writePort(0x378, 1);
    rule.policy.writePort(0x278, 2);
    EXPECT_EQ(rule.driver.listings, 0);
    rule.policy.writePort(-10240, 3);
    rule.policy.writePort(-10240, 4);
    EXPECT_EQ(rule.driver.listings, 1);
    rule.driver.listed = {{0xD800, 0xD807}};
    rule.policy.writePort(-10240, 5);  // judged already
    rule.policy.writePort(0xD800, 6);
    EXPECT_EQ(rule.driver.listings, 2);
    EXPECT_EQ(rule.driver.writes,
              (std::vector<std::pair<std::int32_t, int>>{{0x378, 1}, {0x278, 2}, {0xD800, 6}}));
    EXPECT_EQ(rule.driver.opened, (std::vector<std::uint16_t>{0x378}));
}

// Without hardware the simulated card shows every write, refused addresses too: it reaches none.
// Refused addresses before the first card address are dropped, as towards hardware.
TEST(PortPolicy, TheSimulatedCardShowsEveryWrite) {
    struct Case {
        const char* name;
        bool opens;
        bool forced;
        std::vector<std::string> said;
        std::vector<std::string> reports;
    };
    const Case cases[] = {
        {"no hardware",
         false,
         false,
         {"card 0378 <- 2 [.#......]", "card 0CF9 <- 3 [##......]", "card 2345 <- 4 [..#.....]",
          "card D800 <- 5 [#.#.....]"},
         // The refused first address, then, once, what the card's own address comes to.
         {"Port 0CF9 ",
          "Kein Treiber für 0378; die Relais werden nicht geschaltet, die Ausgabe "
          "wird nur angezeigt."}},
        {"forced",
         true,
         true,
         {"port: simulated card for 0CF9 (KW_SIMULATED_CARD is set)", "card 0CF9 <- 1 [#.......]",
          "card 0378 <- 2 [.#......]", "card 0CF9 <- 3 [##......]", "card 2345 <- 4 [..#.....]",
          "card D800 <- 5 [#.#.....]"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rule rule({}, c.opens, c.forced);
        rule.policy.writePort(0xCF9, 1);
        rule.policy.writePort(0x378, 2);
        rule.policy.writePort(0xCF9, 3);
        rule.policy.writePort(0x12345, 4);
        rule.policy.writePort(-10240, 5);
        EXPECT_EQ(rule.policy.way(), PortPolicy::Way::Simulated);
        EXPECT_EQ(rule.said, c.said);
        ASSERT_EQ(rule.reports.messages.size(), c.reports.size());
        for (std::size_t i = 0; i < c.reports.size(); ++i)
            EXPECT_TRUE(rule.reports.messages[i].starts_with(c.reports[i]))
                << rule.reports.messages[i];
        EXPECT_TRUE(rule.driver.writes.empty());
        EXPECT_EQ(rule.driver.opened.size(), c.forced ? 0u : 1u);
        if (c.forced) {
            EXPECT_EQ(rule.driver.listings, 0);
        }
    }
}

// Which way the card took, and why, for the views that must say when the relays are not
// switched: the simulated card asked for is so from the start, one taken for want of a port only
// once the first write found none; a refused address chooses nothing.
TEST(PortPolicy, SaysWhichWayTheCardTookAndWhy) {
    using Kind = CardWay::Kind;
    struct Case {
        const char* name;
        bool opens;
        bool forced;
        std::vector<std::int32_t> writes;
        CardWay before;
        CardWay after;
    };
    const Case cases[] = {
        {"asked for",
         true,
         true,
         {0x378},
         {Kind::SimulatedAsked, 0, ""},
         {Kind::SimulatedAsked, 0x378, ""}},
        {"for want of a port",
         false,
         false,
         {0x378},
         {},
         {Kind::SimulatedNoPort, 0x378, "Kein Treiber für 0378"}},
        {"hardware", true, false, {0x278}, {}, {Kind::Hardware, 0x278, "/dev/parport1"}},
        {"a refused address first",
         true,
         false,
         {0xCF9, 0x3BC},
         {},
         {Kind::Hardware, 0x3BC, "/dev/parport1"}},
        {"a refused address only", false, false, {0xCF9, 0xCF9}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rule rule({}, c.opens, c.forced);
        EXPECT_EQ(rule.policy.cardWay(), c.before);
        for (const std::int32_t address : c.writes)
            rule.policy.writePort(address, 1);
        EXPECT_EQ(rule.policy.cardWay(), c.after);
        // Chosen once: a later write elsewhere changes nothing of it.
        rule.policy.writePort(0x278, 2);
        if (c.after.kind != Kind::Unchosen) {
            EXPECT_EQ(rule.policy.cardWay(), c.after);
        }
    }
}

}  // namespace
}  // namespace kw
