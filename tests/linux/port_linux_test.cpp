#include "platform/linux/port_linux.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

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

// A /dev and a /proc/sys/dev/parport of our own.
struct FakeTree {
    test::TempDir dir;
    PortRoots roots{(dir / "dev").string(), (dir / "parport").string()};

    FakeTree() { std::filesystem::create_directories(roots.dev); }
    void add(int n, const std::string& baseAddr, bool device = true) {
        const std::string name = "parport" + std::to_string(n);
        test::writeFile(std::filesystem::path(roots.parport) / name / "base-addr", baseAddr);
        if (device) test::writeFile(std::filesystem::path(roots.dev) / name, "");
    }
    std::string dev(int n) const { return roots.dev + "/parport" + std::to_string(n); }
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
         "; to use DEV0, join the group lp: sudo adduser $USER lp, then log in again"},
        {"operation not permitted",
         {EPERM},
         EPERM,
         "uucp",
         "; to use DEV0, join the group uucp: sudo adduser $USER uucp, then log in again"},
        {"the first refusal is named",
         {ENOENT, EACCES, EACCES},
         ENOSYS,
         "lp",
         "; to use DEV1, join the group lp: sudo adduser $USER lp, then log in again"},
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
        std::ostringstream log;
        PortLinux port(tree.roots, access, log);
        port.writePort(888, 5);
        const auto said = lines(log.str());
        ASSERT_FALSE(said.empty());
        EXPECT_EQ(countPrefix(log.str(), "port: "), 1) << log.str();
        if (!c.expectedTail) {
            EXPECT_EQ(said[0].find("join the group"), std::string::npos) << said[0];
            continue;
        }
        std::string tail = c.expectedTail;
        const std::string dev = tail.find("DEV1") != std::string::npos ? tree.dev(1) : tree.dev(0);
        tail.replace(tail.find("DEV"), 4, dev);
        EXPECT_TRUE(said[0].starts_with("port: simulated card for 0378 (")) << said[0];
        EXPECT_TRUE(said[0].ends_with(")" + tail)) << said[0];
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
        {"direct I/O at the low 16 bits of -10240", {}, {}, 0, -10240, Way::Direct, 0, 0xD800},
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
        std::ostringstream log;
        PortLinux port(tree.roots, access, log);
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
        EXPECT_EQ(countPrefix(log.str(), "port: "), 1) << log.str();
        switch (c.expected) {
            case Way::Ppdev:
                EXPECT_EQ(access.opened.back(), tree.dev(c.device));
                EXPECT_EQ(access.deviceWrites, (std::vector<int>{5, 6}));
                EXPECT_TRUE(access.outs.empty());
                EXPECT_TRUE(access.asked.empty()) << "ioperm is not even tried";
                EXPECT_NE(log.str().find("ppdev " + tree.dev(c.device)), std::string::npos);
                break;
            case Way::Direct:
                EXPECT_EQ(access.asked, (std::vector<std::uint16_t>{c.port}));
                EXPECT_EQ(access.outs,
                          (std::vector<std::pair<std::uint16_t, int>>{{c.port, 5}, {c.port, 6}}));
                EXPECT_TRUE(access.deviceWrites.empty());
                break;
            case Way::Simulated:
                EXPECT_EQ(countPrefix(log.str(), "card "), 2) << log.str();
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
    tree.roots.simulatedOnly = true;
    std::ostringstream log;
    PortLinux port(tree.roots, access, log);
    port.writePort(888, 5);
    EXPECT_EQ(port.way(), Way::Simulated);
    EXPECT_TRUE(access.opened.empty());
    EXPECT_TRUE(access.asked.empty());
    EXPECT_EQ(lines(log.str()),
              (std::vector<std::string>{"port: simulated card for 0378 (KW_SIMULATED_CARD is set)",
                                        "card 0378 <- 5 [#.#.....]"}));

    // The variable reaches the choice of the port the program itself uses.
    for (const char* value : {"1", "yes"}) {
        ::setenv(kSimulatedCardVariable, value, 1);
        PortLinux real;
        real.writePort(888, 0);
        EXPECT_EQ(real.way(), Way::Simulated) << value;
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
    std::ostringstream log;
    PortLinux port(tree.roots, access, log);
    std::string expected;
    for (const auto& c : cases) {
        port.writePort(c.address, c.value);
        EXPECT_EQ(simulatedCardLine(c.address, c.value), c.line);
        expected += std::string(c.line) + "\n";
    }
    const auto all = log.str();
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
    std::ostringstream log;
    PortLinux port(tree.roots, access, log);
    port.writePort(888, 1);
    port.writePort(632, 2);  // a card at 0278 is not on this device
    port.writePort(632, 3);
    port.writePort(888 + 0x10000, 4);  // same low 16 bits
    EXPECT_EQ(access.deviceWrites, (std::vector<int>{1, 4}));
    EXPECT_TRUE(access.outs.empty());
    EXPECT_EQ(countPrefix(log.str(), "port: 0278 is not the address of "), 1) << log.str();

    // A failing device is reported once until it works again.
    access.writeError = EIO;
    port.writePort(888, 5);
    port.writePort(888, 6);
    access.writeError = 0;
    port.writePort(888, 7);
    access.writeError = EIO;
    port.writePort(888, 8);
    EXPECT_EQ(access.deviceWrites, (std::vector<int>{1, 4, 5, 6, 7, 8}));
    EXPECT_EQ(countPrefix(log.str(), "port: write to " + tree.dev(0) + " failed"), 2);
}

// A half-typed port text ("", "3", "37") points below 0100, at the system board's own devices
// (DMA controller, CMOS clock index): nothing that reaches hardware writes there. The simulated
// card, which reaches none, shows what the model asked.
TEST(PortLinux, NeverWritesBelow0100ThroughHardware) {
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
        {"simulated by choice", true, 0, true, Way::Simulated},
    };
    // What the port field holds while "378" is typed, then cleared and typed with a prefix digit.
    const std::int32_t addresses[] = {0, 0x3, 0x37, 0x378, 0, 0x10007, 0xFF, 0x100};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTree tree;
        if (c.device) tree.add(0, "888\n");
        FakeAccess access;
        if (c.device) access.claim[tree.dev(0)] = 0;
        access.ioperm = c.ioperm;
        tree.roots.simulatedOnly = c.forced;
        std::ostringstream log;
        PortLinux port(tree.roots, access, log);
        std::uint8_t value = 0;
        for (const std::int32_t address : addresses)
            port.writePort(address, ++value);
        const std::string said = log.str();
        EXPECT_EQ(port.way(), c.expected);

        // No low port is written, nor even asked for.
        for (const auto& [p, v] : access.outs)
            EXPECT_GE(p, 0x100) << p;
        for (const std::uint16_t p : access.asked)
            EXPECT_GE(p, 0x100) << p;
        switch (c.expected) {
            case Way::Ppdev:
                EXPECT_EQ(access.deviceWrites, (std::vector<int>{4})) << said;
                break;
            case Way::Direct:
                EXPECT_EQ(access.outs,
                          (std::vector<std::pair<std::uint16_t, int>>{{0x378, 4}, {0x100, 8}}));
                break;
            default:
                EXPECT_TRUE(access.deviceWrites.empty());
                EXPECT_TRUE(access.outs.empty());
        }
        // Dropped writes are said once per address; the way is chosen by the first card address.
        const int dropped = countPrefix(said, "port: 0000 is below 0100") +
                            countPrefix(said, "port: 0003 is below 0100") +
                            countPrefix(said, "port: 0037 is below 0100") +
                            countPrefix(said, "port: 0007 is below 0100") +
                            countPrefix(said, "port: 00FF is below 0100");
        if (c.forced) {
            EXPECT_EQ(dropped, 0) << said;
            EXPECT_EQ(countPrefix(said, "card "), 8) << said;
            EXPECT_NE(said.find("card 0003 <- 2 "), std::string::npos) << said;
            EXPECT_TRUE(said.starts_with("port: simulated card for 0000")) << said;
        } else {
            EXPECT_EQ(dropped, c.expected == Way::Simulated ? 3 : 5) << said;
            EXPECT_EQ(countPrefix(said, "port: 0000 is below 0100"), 1) << said;
            EXPECT_NE(said.find(" for 0378"), std::string::npos) << said;
        }
        if (c.expected == Way::Simulated && !c.forced) {
            // Once the simulated card is chosen it shows every write, low ones too.
            EXPECT_EQ(countPrefix(said, "card "), 5) << said;
            EXPECT_NE(said.find("card 0007 <- 6 "), std::string::npos) << said;
        }
    }
}

TEST(PortLinux, DirectIoFollowsTheAddressWhileAllowed) {
    FakeTree tree;
    FakeAccess access;
    access.ioperm = 0;
    std::ostringstream log;
    PortLinux port(tree.roots, access, log);
    port.writePort(888, 1);
    port.writePort(888, 2);
    port.writePort(-10240, 3);
    access.ioperm = EPERM;
    port.writePort(632, 4);  // refused: dropped, said once
    port.writePort(632, 5);
    EXPECT_EQ(access.asked, (std::vector<std::uint16_t>{0x378, 0xD800, 0x278, 0x278}));
    EXPECT_EQ(access.outs,
              (std::vector<std::pair<std::uint16_t, int>>{{0x378, 1}, {0x378, 2}, {0xD800, 3}}));
    EXPECT_EQ(countPrefix(log.str(), "port: ioperm for 0278"), 1) << log.str();
}

}  // namespace
}  // namespace kw
