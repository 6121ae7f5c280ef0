#include "platform/linux/port_linux.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "main/port/port_policy.hpp"
#include "tests/linux/test_support.hpp"

namespace kw {
namespace {

using Way = PortLinux::Way;

// Records what the port asked of the kernel and answers as told. Without an answer set for
// `claim`, the real open and PPCLAIM run: on a plain file PPCLAIM fails as on a wrong device.
class FakeAccess : public PortAccess {
public:
    std::map<std::string, int> claim;      // device path -> errno (0: claimed)
    std::map<std::string, int> openError;  // device path -> errno of the open
    std::string group = "lp";
    int ioperm = ENOSYS;
    int writeError = 0;

    std::vector<std::string> opened;
    std::vector<std::uint16_t> asked;
    std::vector<int> deviceWrites;
    std::vector<std::pair<std::uint16_t, int>> outs;

    int openDevice(const std::string& path, int& fd) override {
        opened.push_back(path);
        if (const auto it = openError.find(path); it != openError.end()) return it->second;
        if (claim.empty()) return PortAccess::openDevice(path, fd);
        fd = 100 + static_cast<int>(opened.size());
        paths_[fd] = path;
        return 0;
    }
    int claimDevice(int fd) override {
        if (claim.empty()) return PortAccess::claimDevice(fd);
        const auto it = claim.find(paths_[fd]);
        return it == claim.end() ? ENODEV : it->second;
    }
    int writeDevice(int, std::uint8_t value) override {
        deviceWrites.push_back(value);
        return writeError;
    }
    void closeDevice(int fd) override {
        if (claim.empty()) PortAccess::closeDevice(fd);
    }
    int allowPort(std::uint16_t port) override {
        asked.push_back(port);
        return ioperm;
    }
    void outByte(std::uint16_t port, std::uint8_t value) override {
        outs.emplace_back(port, value);
    }
    std::string deviceGroup(const std::string&) override { return group; }

private:
    std::map<int, std::string> paths_;
};

// A /dev, /proc/sys/dev/parport, /sys/bus/pci/devices and /proc/ioports of our own.
struct FakeTree {
    test::TempDir dir;
    PortRoots roots{(dir / "dev").string(), (dir / "parport").string(), (dir / "pci").string(),
                    (dir / "ioports").string()};

    FakeTree() { std::filesystem::create_directories(roots.dev); }
    void ioports(const std::string& text) { test::writeFile(roots.ioports, text); }
    void add(int n, const std::string& baseAddr, bool device = true) {
        const std::string name = "parport" + std::to_string(n);
        test::writeFile(std::filesystem::path(roots.parport) / name / "base-addr", baseAddr);
        if (device) test::writeFile(std::filesystem::path(roots.dev) / name, "");
    }
    std::string dev(int n) const { return roots.dev + "/parport" + std::to_string(n); }
};

class Reports : public ReportService {
public:
    std::vector<std::string> messages;
    void report(const std::string& message) override { messages.push_back(message); }
};

// The driver under the port rule the program puts above it, both saying into one log.
struct Port {
    Port(const PortRoots& roots, PortAccess& access, bool simulatedOnly = false)
        : driver(roots, access, log),
          policy(
              driver, reports, [this](const std::string& line) { log << line << '\n'; },
              simulatedOnly) {}
    void writePort(std::int32_t address, std::uint8_t value) { policy.writePort(address, value); }
    Way way() const { return driver.way(); }
    std::string said() const { return log.str(); }

    std::ostringstream log;
    Reports reports;
    PortLinux driver;
    PortPolicy policy;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

int countPrefix(const std::string& text, const std::string& prefix) {
    int n = 0;
    for (const auto& line : lines(text))
        n += line.starts_with(prefix);
    return n;
}

// Where the kernel has no ioperm, the line says that direct I/O cannot be had here at all.
TEST(PortLinux, AKernelWithoutIopermIsNamedOnTheLine) {
    for (const int err : {ENOSYS, EPERM, EINVAL}) {
        SCOPED_TRACE(err);
        FakeTree tree;
        FakeAccess access;
        access.ioperm = err;
        Port port(tree.roots, access);
        port.writePort(888, 5);
        const auto said = lines(port.said());
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(said[0], std::string("port: simulated card for 0378 (no parport at base 888; "
                                       "ioperm: ") +
                               std::strerror(err) +
                               (err == ENOSYS ? ", no direct port I/O on this system)" : ")"));
    }
}

// The one line says which group opens the device when this user may not.
TEST(PortLinux, ARefusedDeviceNamesTheGroupToJoin) {
    struct Case {
        const char* name;
        std::vector<int> openErrors;  // per parport0, 1, ...; 0: opens (and the claim works)
        int ioperm;
        std::string group;
        const char* expectedTail;  // nullptr: no group named
    };
    const Case cases[] = {
        {"permission denied",
         {EACCES},
         EPERM,
         "lp",
         "; to use DEV0, join the group lp: as root, adduser USER lp, then log in again"},
        {"operation not permitted",
         {EPERM},
         EPERM,
         "uucp",
         "; to use DEV0, join the group uucp: as root, adduser USER uucp, then log in again"},
        {"the first refusal is named",
         {ENOENT, EACCES, EACCES},
         ENOSYS,
         "lp",
         "; to use DEV1, join the group lp: as root, adduser USER lp, then log in again"},
        {"no device file: no group helps", {ENOENT}, EPERM, "lp", nullptr},
        {"busy, not refused", {EBUSY}, EPERM, "lp", nullptr},
        {"refused, but direct I/O may", {EACCES}, 0, "lp", nullptr},
        {"refused one, another opens", {EACCES, 0}, EPERM, "lp", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        FakeAccess access;
        for (std::size_t n = 0; n < c.openErrors.size(); ++n) {
            const int i = static_cast<int>(n);
            tree.add(i, "888\n");
            access.claim[tree.dev(i)] = 0;
            if (c.openErrors[n] != 0) access.openError[tree.dev(i)] = c.openErrors[n];
        }
        access.ioperm = c.ioperm;
        access.group = c.group;
        Port port(tree.roots, access);
        port.writePort(888, 5);
        const auto said = lines(port.said());
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(countPrefix(port.said(), "port: "), 1) << port.said();
        const auto& reports = port.reports.messages;
        if (!c.expectedTail) {
            EXPECT_EQ(said[0].find("join the group"), std::string::npos) << said[0];
            // The user's report: nothing where hardware was reached, else why not.
            if (said[0].starts_with("port: simulated card")) {
                ASSERT_EQ(reports.size(), 1u);
                const std::string why =
                    c.openErrors[0] == EBUSY
                        ? "Der Parallelport 0378 (" + tree.dev(0) + ") lässt sich nicht öffnen; "
                        : "Kein Parallelport an 0378 erreichbar (";
                EXPECT_TRUE(reports[0].starts_with(why)) << reports[0];
            } else {
                EXPECT_TRUE(reports.empty());
            }
            continue;
        }
        std::string tail = c.expectedTail;
        const std::string dev = tail.find("DEV1") != std::string::npos ? tree.dev(1) : tree.dev(0);
        tail.replace(tail.find("DEV"), 4, dev);
        std::string user = test::run("id -un");
        if (user.ends_with('\n')) user.pop_back();
        tail.replace(tail.find("USER"), 4, user);
        EXPECT_TRUE(said[0].starts_with("port: simulated card for 0378 (")) << said[0];
        EXPECT_TRUE(said[0].ends_with(")" + tail)) << said[0];
        // The balloon says it in German, with the name to give adduser.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "Kein Zugriff auf " + dev +
                                  " (Parallelport 0378): Zugriff haben Mitglieder der Gruppe " +
                                  c.group + " (als root „adduser " + user + " " + c.group +
                                  "“, danach neu anmelden); die Relais werden nicht geschaltet, "
                                  "die Ausgabe wird nur angezeigt.");
    }
}

TEST(PortAccess, TheDeviceGroupIsTheFilesGroup) {
    test::TempDir dir;
    test::writeFile(dir / "parport0", "");
    PortAccess access;
    const std::string own = test::run("id -gn");
    EXPECT_EQ(access.deviceGroup((dir / "parport0").string()) + "\n", own);
    EXPECT_EQ(access.deviceGroup((dir / "missing").string()), "lp");
}

TEST(PortLinux, ChoosesOnceOnTheFirstWrite) {
    struct Device {
        int n;
        std::string baseAddr;
        bool file = true;
    };
    struct Case {
        const char* name;
        std::vector<Device> tree;
        std::map<int, int> claims;  // parport number -> errno; empty: the real PPCLAIM
        int ioperm;
        std::int32_t address;
        Way expected;
        int device;          // the parport written to, for Ppdev
        std::uint16_t port;  // the port written to, for Direct
    };
    const Case cases[] = {
        {"base-addr with a second value after a tab",
         {{0, "632\t1656\n"}, {1, "888\t1912\n"}},
         {{0, 0}, {1, 0}},
         0,
         888,
         Way::Ppdev,
         1,
         0},
        {"PCIe card found by the low 16 bits",
         {{3, "55296\t55304\n"}},
         {{3, 0}},
         0,
         -10240,
         Way::Ppdev,
         3,
         0},
        {"parport10 after parport2",
         {{10, "888\n"}, {2, "888\n"}},
         {{2, 0}, {10, 0}},
         0,
         888,
         Way::Ppdev,
         2,
         0},
        {"no base matches: direct I/O",
         {{0, "632\t1656\n"}},
         {{0, 0}},
         0,
         888,
         Way::Direct,
         0,
         0x378},
        {"PCIe card typed as D800, its device busy: direct I/O",
         {{3, "55296\t55304\n"}},
         {{3, EBUSY}},
         0,
         -10240,
         Way::Direct,
         0,
         0xD800},
        {"claim refused: next way", {{0, "888\n"}}, {{0, EBUSY}}, 0, 888, Way::Direct, 0, 0x378},
        {"claim fails on what is no ppdev device",
         {{0, "888\n"}},
         {},
         ENOSYS,
         888,
         Way::Simulated,
         0,
         0},
        {"device file missing", {{0, "888\n", false}}, {}, EPERM, 888, Way::Simulated, 0, 0},
        {"base-addr unreadable as a number",
         {{0, "888x\n"}, {1, ""}, {2, "abc\t888"}},
         {{0, 0}, {1, 0}, {2, 0}},
         ENOSYS,
         888,
         Way::Simulated,
         0,
         0},
        {"nothing at all", {}, {}, ENOSYS, 888, Way::Simulated, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        FakeAccess access;
        for (const auto& d : c.tree)
            tree.add(d.n, d.baseAddr, d.file);
        for (const auto& [n, err] : c.claims)
            access.claim[tree.dev(n)] = err;
        access.ioperm = c.ioperm;
        Port port(tree.roots, access);
        EXPECT_EQ(port.way(), Way::Unchosen);

        port.writePort(c.address, 5);
        // Whatever the kernel would answer now, the choice stands.
        for (auto& [path, err] : access.claim)
            err = 0;
        access.ioperm = 0;
        tree.add(7, std::to_string(c.address & 0xFFFF) + "\n");
        access.claim[tree.dev(7)] = 0;
        port.writePort(c.address, 6);

        EXPECT_EQ(port.way(), c.expected);
        EXPECT_EQ(countPrefix(port.said(), "port: "), 1) << port.said();
        switch (c.expected) {
            case Way::Ppdev:
                EXPECT_EQ(access.opened.back(), tree.dev(c.device));
                EXPECT_EQ(access.deviceWrites, (std::vector<int>{5, 6}));
                EXPECT_TRUE(access.outs.empty());
                EXPECT_TRUE(access.asked.empty()) << "ioperm is not even tried";
                EXPECT_NE(port.said().find("ppdev " + tree.dev(c.device)), std::string::npos);
                break;
            case Way::Direct:
                EXPECT_EQ(access.asked, (std::vector<std::uint16_t>{c.port}));
                EXPECT_EQ(access.outs,
                          (std::vector<std::pair<std::uint16_t, int>>{{c.port, 5}, {c.port, 6}}));
                EXPECT_TRUE(access.deviceWrites.empty());
                break;
            case Way::Simulated:
                EXPECT_EQ(countPrefix(port.said(), "card "), 2) << port.said();
                EXPECT_TRUE(access.deviceWrites.empty());
                EXPECT_TRUE(access.outs.empty());
                break;
            case Way::Unchosen:
                ADD_FAILURE();
        }
    }
}

TEST(PortLinux, ForcedSimulatedCardTouchesNoHardware) {
    FakeTree tree;
    tree.add(0, "888\n");
    FakeAccess access;
    access.claim[tree.dev(0)] = 0;
    access.ioperm = 0;
    Port port(tree.roots, access, true);
    port.writePort(888, 5);
    port.writePort(0xCF9, 6);  // the card shows it; no hardware is near
    EXPECT_EQ(port.policy.way(), PortPolicy::Way::Simulated);
    EXPECT_EQ(port.way(), Way::Unchosen);
    EXPECT_TRUE(access.opened.empty());
    EXPECT_TRUE(access.asked.empty());
    EXPECT_TRUE(port.reports.messages.empty());
    EXPECT_EQ(lines(port.said()),
              (std::vector<std::string>{"port: simulated card for 0378 (KW_SIMULATED_CARD is set)",
                                        "card 0378 <- 5 [#.#.....]", "card 0CF9 <- 6 [.##.....]"}));

    // The variable reaches the choice of the port the program itself uses.
    for (const char* value : {"1", "yes"}) {
        ::setenv(kSimulatedCardVariable, value, 1);
        PortLinux driver;
        Reports reports;
        std::vector<std::string> said;
        PortPolicy real(driver, reports,
                        [&said](const std::string& line) { said.push_back(line); });
        real.writePort(888, 0);
        EXPECT_EQ(real.way(), PortPolicy::Way::Simulated) << value;
        EXPECT_EQ(driver.way(), Way::Unchosen) << value;
    }
    ::unsetenv(kSimulatedCardVariable);
}

TEST(PortLinux, SimulatedCardPrintsEveryWriteAsOneExactLine) {
    struct Case {
        std::int32_t address;
        std::uint8_t value;
        const char* line;
    };
    const Case cases[] = {
        {888, 5, "card 0378 <- 5 [#.#.....]"},
        {-10240, 255, "card D800 <- 255 [########]"},
        {0, 0, "card 0000 <- 0 [........]"},
        {0x3BC, 128, "card 03BC <- 128 [.......#]"},
        {1, 1, "card 0001 <- 1 [#.......]"},
        {-1, 170, "card FFFF <- 170 [.#.#.#.#]"},
        {0x12345, 3, "card 2345 <- 3 [##......]"},
        {888, 5, "card 0378 <- 5 [#.#.....]"},  // the same byte again is written again
    };
    FakeTree tree;
    FakeAccess access;
    Port port(tree.roots, access);
    std::string expected;
    for (const auto& c : cases) {
        port.writePort(c.address, c.value);
        EXPECT_EQ(simulatedCardLine(c.address, c.value), c.line);
        expected += std::string(c.line) + "\n";
    }
    const auto all = port.said();
    const auto firstBreak = all.find('\n');
    ASSERT_NE(firstBreak, std::string::npos);
    EXPECT_TRUE(all.starts_with("port: simulated card for 0378")) << all;
    EXPECT_EQ(all.substr(firstBreak + 1), expected);
}

TEST(PortLinux, PpdevDeviceServesOnlyItsOwnAddress) {
    FakeTree tree;
    tree.add(0, "888\t1912\n");
    FakeAccess access;
    access.claim[tree.dev(0)] = 0;
    access.ioperm = 0;
    Port port(tree.roots, access);
    port.writePort(888, 1);
    port.writePort(632, 2);  // a card at 0278 is not on this device
    port.writePort(632, 3);
    port.writePort(888 + 0x10000, 4);  // the same low 16 bits, but no port
    EXPECT_EQ(access.deviceWrites, (std::vector<int>{1}));
    EXPECT_TRUE(access.outs.empty());
    EXPECT_EQ(countPrefix(port.said(), "port: 0278 is not the address of "), 1) << port.said();
    EXPECT_EQ(port.reports.messages.size(), 1u);

    // A failing device is reported once until it works again.
    access.writeError = EIO;
    port.writePort(888, 5);
    port.writePort(888, 6);
    access.writeError = 0;
    port.writePort(888, 7);
    access.writeError = EIO;
    port.writePort(888, 8);
    EXPECT_EQ(access.deviceWrites, (std::vector<int>{1, 5, 6, 7, 8}));
    EXPECT_EQ(countPrefix(port.said(), "port: write to " + tree.dev(0) + " failed"), 2);
}

// A planted or mistyped address reaches no hardware that is not a parallel port: not the
// chipset's reset control (0CF9, where 6 resets the machine), the PCI configuration ports, COM1,
// the disk controller, the system board below 0100, nor 10CF9, whose low 16 bits are 0CF9. The
// kernel is not even asked for them. The simulated card, which reaches none, shows every write.
TEST(PortLinux, NeverWritesWhereNoParallelPortIs) {
    struct Case {
        const char* name;
        bool device;  // a ppdev device at 0378
        int ioperm;
        bool forced;  // KW_SIMULATED_CARD
        Way expected;
    };
    const Case cases[] = {
        {"ppdev", true, 0, false, Way::Ppdev},
        {"direct I/O", false, 0, false, Way::Direct},
        {"simulated for want of hardware", false, EPERM, false, Way::Simulated},
        {"simulated by choice", true, 0, true, Way::Unchosen},
    };
    const std::int32_t refused[] = {0xCF9, 0xCF8, 0xCFC, 0x3F8, 0x1F7, 0x10CF9,
                                    0,     0x37,  0x100, 0x379, -1,    0x70000};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        if (c.device) tree.add(0, "888\n");
        // What the kernel lists is no reason either: only parport regions count.
        tree.ioports(
            "0000-0cf7 : PCI Bus 0000:00\n  0070-0077 : rtc0\n  01f0-01f7 : ata_piix\n"
            "  0378-037a : parport0\n  03f8-03ff : serial\n0cf8-0cff : PCI conf1\n");
        FakeAccess access;
        if (c.device) access.claim[tree.dev(0)] = 0;
        access.ioperm = c.ioperm;
        Port port(tree.roots, access, c.forced);
        // Refused addresses first (no way is chosen by them), then the card, then all again.
        std::uint8_t value = 0;
        for (const std::int32_t address : refused)
            port.writePort(address, ++value);
        port.writePort(0x378, 100);
        for (const std::int32_t address : refused)
            port.writePort(address, ++value);
        const std::string said = port.said();
        EXPECT_EQ(port.way(), c.expected) << said;

        // Only the card's port is asked for and written.
        for (const std::uint16_t p : access.asked)
            EXPECT_EQ(p, 0x378) << p;
        switch (c.expected) {
            case Way::Ppdev:
                EXPECT_EQ(access.deviceWrites, (std::vector<int>{100})) << said;
                EXPECT_TRUE(access.outs.empty());
                break;
            case Way::Direct:
                EXPECT_EQ(access.outs, (std::vector<std::pair<std::uint16_t, int>>{{0x378, 100}}));
                break;
            default:
                EXPECT_TRUE(access.deviceWrites.empty());
                EXPECT_TRUE(access.outs.empty());
        }
        const auto& reports = port.reports.messages;
        if (c.forced) {
            EXPECT_TRUE(reports.empty());
            EXPECT_EQ(countPrefix(said, "card "), 25) << said;
            EXPECT_TRUE(said.starts_with("port: simulated card for 0CF9")) << said;
            continue;
        }
        // Each refused address is reported once, before the simulated card takes over or for
        // good where hardware is reached; the card's own address without hardware once more.
        const bool simulated = c.expected == Way::Simulated;
        ASSERT_EQ(reports.size(), std::size(refused) + (simulated ? 1 : 0))
            << ::testing::PrintToString(reports);
        if (simulated) {
            EXPECT_EQ(reports.back(),
                      "Kein Parallelport an 0378 erreichbar (kein Gerät /dev/parport mit dieser "
                      "Adresse, kein direkter Portzugriff); die Relais werden nicht geschaltet, "
                      "die Ausgabe wird nur angezeigt.");
        }
        EXPECT_TRUE(
            reports[0].starts_with("Port 0CF9 ist kein Parallelport; dorthin "
                                   "wird nichts geschrieben."))
            << reports[0];
        EXPECT_TRUE(reports[5].starts_with("Port 10CF9 liegt jenseits von FFFF")) << reports[5];
        EXPECT_TRUE(reports[6].starts_with("Port 0000 gehört zur Hauptplatine")) << reports[6];
        EXPECT_TRUE(reports[10].starts_with("Port FFFF ")) << reports[10];
        EXPECT_TRUE(reports[11].starts_with("Port 70000 ")) << reports[11];
        for (std::size_t i = 0; i < std::size(refused); ++i)
            EXPECT_NE(reports[i].find("/proc/ioports"), std::string::npos) << reports[i];
        if (c.expected == Way::Simulated) {
            EXPECT_EQ(countPrefix(said, "card "), 13) << said;
            EXPECT_NE(said.find("card 0CF9 <- 13 "), std::string::npos) << said;
        } else {
            EXPECT_EQ(countPrefix(said, "card "), 0) << said;
        }
    }
}

// A PCIe card at D800 that the kernel lists is reached by the four digits typed, which the
// reader takes for -10240.
TEST(PortLinux, DirectIoFollowsTheAddressWhileAllowed) {
    FakeTree tree;
    tree.ioports(
        "d000-dfff : PCI Bus 0000:03\n  d800-d807 : 0000:03:00.0\n"
        "    d800-d802 : parport1\n");
    FakeAccess access;
    access.ioperm = 0;
    Port port(tree.roots, access);
    port.writePort(888, 1);
    port.writePort(888, 2);
    port.writePort(-10240, 3);
    access.ioperm = EPERM;
    port.writePort(632, 4);  // refused: dropped, said once
    port.writePort(632, 5);
    EXPECT_EQ(access.asked, (std::vector<std::uint16_t>{0x378, 0xD800, 0x278, 0x278}));
    EXPECT_EQ(access.outs,
              (std::vector<std::pair<std::uint16_t, int>>{{0x378, 1}, {0x378, 2}, {0xD800, 3}}));
    EXPECT_EQ(countPrefix(port.said(), "port: ioperm for 0278"), 1) << port.said();
}

// What the system lists, from copies of a machine's sysfs and /proc/ioports: a PCIe card with
// its SPP and ECP ranges, a plain PCI parallel port, and neither the serial card (class 0700)
// nor the bridge nor any memory range.
TEST(PortLinux, ListsTheParallelPortsTheSystemKnows) {
    const std::string data = std::string(KW_TEST_DATA) + "/port";
    using R = PortRange;
    EXPECT_EQ(parallelPortsInSysfs(data + "/pci"),
              (std::vector<R>{{0xD800, 0xD807}, {0xD400, 0xD403}, {0xC000, 0xC007}}));
    EXPECT_TRUE(parallelPortsInSysfs(data + "/missing").empty());

    EXPECT_EQ(parallelPortsInIoports(test::readFile(data + "/ioports")),
              (std::vector<R>{{0x378, 0x37A}, {0x3BC, 0x3BE}, {0x778, 0x77A}, {0xD800, 0xD802}}));
    // What an account without the right to see the addresses reads.
    EXPECT_TRUE(parallelPortsInIoports(test::readFile(data + "/ioports-unprivileged")).empty());
    EXPECT_TRUE(parallelPortsInIoports("").empty());
    EXPECT_TRUE(parallelPortsInIoports("garbage\n0378 : parport0\n-037a : parport0\n"
                                       "0378-zz : parport0\n037a-0378 : parport0\n")
                    .empty());

    // The driver asks all three places; the parport subsystem gives each port's base.
    FakeTree tree;
    tree.roots.pciDevices = data + "/pci";
    tree.roots.ioports = data + "/ioports-unprivileged";
    tree.add(0, "888\t1912\n");
    tree.add(1, "49152\n");
    FakeAccess access;
    PortLinux driver(tree.roots, access, std::cerr);
    EXPECT_EQ(driver.listedParallelPorts(), (std::vector<R>{{0xD800, 0xD807},
                                                            {0xD400, 0xD403},
                                                            {0xC000, 0xC007},
                                                            {0x378, 0x37A},
                                                            {0xC000, 0xC002}}));
}

// The card's address as the system lists it is reachable, the registers after it are not.
TEST(PortLinux, AListedPciCardIsReachedAtItsBase) {
    struct Case {
        std::int32_t address;
        bool written;
    };
    const Case cases[] = {{-10240, true},  {0xD800, true},  {0xD400, true},  {0xC000, true},
                          {0xD801, false}, {0xD802, false}, {0xE000, false}, {0x1D800, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        FakeTree tree;
        tree.roots.pciDevices = std::string(KW_TEST_DATA) + "/port/pci";
        FakeAccess access;
        access.ioperm = 0;
        Port port(tree.roots, access);
        port.writePort(c.address, 9);
        EXPECT_EQ(access.outs.size(), c.written ? 1u : 0u);
        EXPECT_EQ(port.reports.messages.size(), c.written ? 0u : 1u);
    }
}

}  // namespace
}  // namespace kw
