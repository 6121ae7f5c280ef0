#include "platform/linux/power_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/linux/power_sdbus_linux.hpp"
#include "platform/linux/process_linux.hpp"
#include "platform/linux/sleep_lock_handover_linux.hpp"
#include "tests/linux/test_support.hpp"

extern char** environ;

namespace kw {
namespace {

// A private bus with, on request, python-dbusmock's logind on it.
class Reports : public ReportService {
public:
    std::vector<std::string> messages;
    void report(const std::string& message) override { messages.push_back(message); }
};

class PrivateBus {
public:
    static bool toolsPresent(std::string& why) {
        int status = 0;
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) {
            why = "dbus-daemon is not installed";
            return false;
        }
        test::run("/usr/bin/python3 -c 'import dbusmock' 2>/dev/null", &status);
        if (status != 0) {
            why = "python3-dbusmock is not installed";
            return false;
        }
        return true;
    }

    // On a socket of its own, or at `socket` (a path), where a restart finds it again.
    explicit PrivateBus(bool withLogind, std::string socket = {}) : socket_(std::move(socket)) {
        startDaemon();
        if (daemonPid < 0 || !withLogind) return;
        startLogind();
    }
    void startDaemon() {
        const std::string out =
            test::run("dbus-daemon --session --print-address=1 --print-pid=1 --fork" +
                      (socket_.empty() ? "" : " --address=unix:path=" + socket_));
        std::istringstream in(out);
        std::string pid;
        std::getline(in, address);
        std::getline(in, pid);
        if (address.empty() || pid.empty()) return;
        daemonPid = std::stoi(pid);
    }
    ~PrivateBus() {
        stopLogind();
        stopDaemon();
    }

    void startLogind() {
        std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + address;
        std::vector<char*> envp;
        for (char** e = environ; *e; ++e)
            envp.push_back(*e);
        envp.push_back(env.data());
        envp.push_back(nullptr);
        const char* argv[] = {"/usr/bin/python3", "-m",     "dbusmock", "--system",
                              "--template",       "logind", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn(&mockPid, argv[0], &actions, nullptr, const_cast<char**>(argv), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        test::waitFor([&] { return logindOwned(); }, 10000);
    }
    void stopLogind() {
        if (mockPid <= 0) return;
        kill(mockPid, SIGTERM);
        waitpid(mockPid, nullptr, 0);
        mockPid = -1;
        test::waitFor([&] { return !logindOwned(); });
    }
    void stopDaemon() {
        if (daemonPid > 0) {
            kill(daemonPid, SIGTERM);
            // Not a child of this process: gone once it takes no signal any more.
            test::waitFor([&] { return kill(daemonPid, 0) != 0; });
        }
        daemonPid = -1;
    }
    // Another account's connection sends PrepareForSleep(`sleeping`) to every connection of
    // this process and to all, between forged changes of logind's owner. Gives what the forger
    // printed: the signals the bus took and the connections it aimed at.
    std::string forge(bool sleeping) const {
        return test::run(std::string("/usr/bin/python3 ") + KW_FORGE_LOGIND + " '" + address +
                         "' " + std::to_string(getpid()) + (sleeping ? " true" : " false"));
    }
    bool logindOwned() const {
        return gdbus(
                   "--dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.login1")
                   .find("true") != std::string::npos;
    }

    std::string gdbus(const std::string& args) const {
        return test::run("gdbus call --address '" + address + "' " + args + " 2>&1");
    }
    std::string logind(const std::string& method) const {
        return gdbus(
            "--dest org.freedesktop.login1 --object-path /org/freedesktop/login1 --method " +
            method);
    }
    void emitPrepareForSleep(bool sleeping) const {
        emitPrepareForSleepTyped("b", sleeping ? "true" : "false");
    }
    void emitPrepareForSleepTyped(const std::string& signature, const std::string& value) const {
        logind(
            "org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.login1.Manager "
            "PrepareForSleep " +
            signature + " '[<" + value + ">]'");
    }
    // How many delay locks for sleep `who` holds (every test gives the reason "test").
    int locksOf(const std::string& who) const {
        const std::string list = logind("org.freedesktop.login1.Manager.ListInhibitors");
        const std::string entry = "('sleep', '" + who + "', 'test', 'delay', ";
        int n = 0;
        for (auto at = list.find(entry); at != std::string::npos; at = list.find(entry, at + 1))
            ++n;
        return n;
    }

    std::string address;
    pid_t daemonPid = -1;
    pid_t mockPid = -1;

private:
    std::string socket_;
};

// The lock is asked for without waiting: held once logind has answered.
bool lockComes(const PowerLinux& power, int timeoutMs = 5000) {
    return test::waitFor([&] { return power.lockFd() >= 0; }, timeoutMs);
}

class LogindPowerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (PrivateBus::toolsPresent(why_)) bus_ = std::make_unique<PrivateBus>(true);
    }
    static void TearDownTestSuite() { bus_.reset(); }

    void SetUp() override {
        if (!bus_) GTEST_SKIP() << why_;
        ASSERT_NE(bus_->mockPid, -1) << "the logind mock did not start";
        test::app();
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_->address.c_str(), 1);
    }
    void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    // Polls logind until `who` holds `n` locks.
    bool locksBecome(const std::string& who, int n) {
        return test::waitFor([&] { return bus_->locksOf(who) == n; });
    }

    static inline std::unique_ptr<PrivateBus> bus_;
    static inline std::string why_;
    std::ostringstream log;
};

TEST_F(LogindPowerTest, DelayLockIsListedWhileHeldAndGoneOnceReleased) {
    PowerLinux power(nullptr, log);
    ASSERT_TRUE(power.listening()) << log.str();
    EXPECT_EQ(power.lockFd(), -1);
    power.takeDelayLock("kw-held", "test");
    ASSERT_TRUE(lockComes(power));
    EXPECT_TRUE(locksBecome("kw-held", 1));
    // Taking it again keeps the one lock.
    power.takeDelayLock("kw-held", "test");
    EXPECT_FALSE(power.lockAsked());
    power.releaseLock();
    EXPECT_EQ(power.lockFd(), -1);
    EXPECT_TRUE(locksBecome("kw-held", 0));
    EXPECT_EQ(log.str(), "");
}

TEST_F(LogindPowerTest, SleepAndResumeReachTheCallbackAndMoveTheLock) {
    std::vector<bool> seen;
    std::vector<bool> heldDuring;
    PowerLinux* self = nullptr;
    PowerLinux power(
        [&](bool sleeping) {
            seen.push_back(sleeping);
            heldDuring.push_back(self->lockFd() >= 0);
        },
        log);
    self = &power;
    power.takeDelayLock("kw-cycle", "test");
    ASSERT_TRUE(lockComes(power));
    ASSERT_TRUE(locksBecome("kw-cycle", 1));

    bus_->emitPrepareForSleep(true);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(heldDuring[0]) << "the handoff runs while the lock still holds";
    EXPECT_TRUE(locksBecome("kw-cycle", 0)) << "a callback that returns lets the sleep go on";

    bus_->emitPrepareForSleep(false);
    ASSERT_TRUE(test::waitFor([&] { return seen.size() == 2; }));
    EXPECT_FALSE(seen[1]);
    EXPECT_TRUE(locksBecome("kw-cycle", 1)) << "after resume the lock is taken again";
}

// The program reads no message while it pauses (-wait): a suspend and its resume may both be
// waiting when it looks. The suspend is over, and a handoff then would never be followed by the
// resume the companion waits for.
TEST_F(LogindPowerTest, SuspendOverBeforeItIsReadIsNotHandedOn) {
    std::vector<bool> seen;
    PowerLinux power([&](bool sleeping) { seen.push_back(sleeping); }, log);
    power.takeDelayLock("kw-late", "test");
    ASSERT_TRUE(lockComes(power));
    ASSERT_TRUE(locksBecome("kw-late", 1));

    bus_->emitPrepareForSleep(true);  // nothing runs the event loop between the two
    bus_->emitPrepareForSleep(false);
    // Answered after both notices: they wait in the queue, as after the pause, when it turns.
    const QDBusMessage ping = power.connection().call(
        QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                       "org.freedesktop.DBus.Peer", "Ping"),
        QDBus::Block);
    ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();
    ASSERT_TRUE(test::waitFor([&] { return !seen.empty(); }));
    test::waitFor([] { return false; }, 100);  // a late `true` would come now

    EXPECT_EQ(seen, std::vector<bool>{false});
    EXPECT_EQ(bus_->locksOf("kw-late"), 1) << "the lock stays for the next suspend";
}

TEST_F(LogindPowerTest, StartedCompanionKeepsTheLockUntilItEnds) {
    test::TempDir dir;
    const auto fifo = dir / "go";
    const auto seen = dir / "seen";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    ProcessLinux process;
    auto power = std::make_unique<PowerLinux>(nullptr, log);
    power->takeDelayLock("kw-handover", "test");
    ASSERT_TRUE(lockComes(*power));
    SleepLockHandoverLinux handover(process, [&] { return power->lockFd(); });
    ASSERT_TRUE(handover.startProgram(
        "/bin/sh -c \"echo $KW_SLEEP_LOCK_FD > $0.tmp && mv $0.tmp $0 && read x < $1\" " +
            seen.string() + " " + fifo.string(),
        kShowMinimized));
    ASSERT_TRUE(test::waitFor([&] { return std::filesystem::exists(seen); }));
    EXPECT_EQ(test::readFile(seen), std::to_string(power->lockFd()) + "\n");

    power.reset();  // the main program ends
    EXPECT_EQ(bus_->locksOf("kw-handover"), 1) << "the companion still holds it";
    test::writeFile(fifo, "\n");  // the companion lets go
    EXPECT_TRUE(locksBecome("kw-handover", 0));
}

// The two logind clients behind one face: the main program's on Qt's event loop, and the
// companion's on sd-bus, whose bus the test pumps as the companion's poll loop does.
class Listener {
public:
    virtual ~Listener() = default;
    virtual bool listening() const = 0;
    virtual void pump() = 0;
};

class QtListener : public Listener {
public:
    QtListener(PowerLinux::Callback callback, std::ostream& log)
        : power_(std::move(callback), log) {}
    bool listening() const override { return power_.listening(); }
    void pump() override {}  // test::waitFor delivers Qt's events

private:
    PowerLinux power_;
};

class SdbusListener : public Listener {
public:
    SdbusListener(PowerSdbusLinux::Callback callback, std::ostream& log)
        : power_(std::move(callback), log) {}
    bool listening() const override { return power_.listening(); }
    void pump() override { power_.process(); }

private:
    PowerSdbusLinux power_;
};

struct Client {
    const char* name;
    std::unique_ptr<Listener> (*make)(std::function<void(bool)>, std::ostream&);
};

const Client kClients[] = {
    {"Qt",
     [](std::function<void(bool)> callback, std::ostream& log) -> std::unique_ptr<Listener> {
         return std::make_unique<QtListener>(std::move(callback), log);
     }},
    {"Sdbus",
     [](std::function<void(bool)> callback, std::ostream& log) -> std::unique_ptr<Listener> {
         return std::make_unique<SdbusListener>(std::move(callback), log);
     }},
};

void PrintTo(const Client& client, std::ostream* out) {
    *out << client.name;
}

class EitherClient : public LogindPowerTest, public ::testing::WithParamInterface<Client> {
protected:
    std::unique_ptr<Listener> listen() {
        return GetParam().make([this](bool sleeping) { seen.push_back(sleeping); }, log);
    }
    bool seenBecomes(Listener& listener, const std::vector<bool>& want) {
        return test::waitFor([&] {
            listener.pump();
            return seen == want;
        });
    }
    std::vector<bool> seen;
};

TEST_P(EitherClient, IsSubscribedWhenMadeAndHearsSleepThenResume) {
    auto listener = listen();
    ASSERT_TRUE(listener->listening()) << log.str();
    // No pumping before: the rule must stand at the bus already. The resume comes once the
    // suspend was seen: the main program's client drops a suspend whose resume is queued behind
    // it (the suspend is over), the companion's hears both.
    bus_->emitPrepareForSleep(true);
    EXPECT_TRUE(seenBecomes(*listener, {true}));
    bus_->emitPrepareForSleep(false);
    EXPECT_TRUE(seenBecomes(*listener, {true, false}));
    EXPECT_EQ(log.str(), "");
}

TEST_P(EitherClient, IgnoresAPrepareForSleepOfAnotherType) {
    auto listener = listen();
    ASSERT_TRUE(listener->listening()) << log.str();
    bus_->emitPrepareForSleepTyped("s", "'true'");
    bus_->emitPrepareForSleepTyped("u", "uint32 1");
    bus_->emitPrepareForSleep(false);
    EXPECT_TRUE(seenBecomes(*listener, {false}));
    EXPECT_EQ(log.str(), "");
}

// Any account may send a signal, to one connection or to all, and say in it what it likes about
// who owns logind's name: only logind's own connection is heard, as the bus daemon names it.
TEST_P(EitherClient, HearsOnlyTheConnectionThatOwnsLogindsName) {
    auto listener = listen();
    ASSERT_TRUE(listener->listening()) << log.str();
    for (const bool sleeping : {true, false}) {
        std::istringstream said(bus_->forge(sleeping));
        int sent = 0;
        int aimedAt = 0;
        said >> sent >> aimedAt;
        ASSERT_GE(aimedAt, 1) << "the forger finds the listener's connection";
        ASSERT_EQ(sent, 3 * (aimedAt + 1)) << "the bus takes every forged signal";
    }
    test::waitFor(
        [&] {
            listener->pump();
            return false;
        },
        100);
    EXPECT_EQ(seen, std::vector<bool>{});
    // Neither did the forged "logind has left" make the listener deaf to the real one.
    bus_->emitPrepareForSleep(false);
    EXPECT_TRUE(seenBecomes(*listener, {false}));
    EXPECT_EQ(log.str(), "");
}

TEST_P(EitherClient, HearsLogindAgainAfterItCameBack) {
    auto listener = listen();
    ASSERT_TRUE(listener->listening()) << log.str();
    bus_->stopLogind();
    listener->pump();
    bus_->startLogind();
    ASSERT_NE(bus_->mockPid, -1);
    bus_->emitPrepareForSleep(false);
    EXPECT_TRUE(seenBecomes(*listener, {false}));
    EXPECT_EQ(log.str(), "");
}

TEST_P(EitherClient, CompanionAdoptsTheLockAndLetsGoOnceItListens) {
    {
        PowerLinux main(nullptr, log);
        main.takeDelayLock("kw-companion", "test");
        ASSERT_TRUE(lockComes(main));
        // What the companion inherits: a copy without close-on-exec, named in the variable.
        const int inherited = fcntl(main.lockFd(), F_DUPFD, 3);
        setenv(kSleepLockVariable, std::to_string(inherited).c_str(), 1);
    }  // the main program ends
    ASSERT_EQ(bus_->locksOf("kw-companion"), 1);

    InheritedSleepLockLinux lock = InheritedSleepLockLinux::adopt();
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(std::getenv(kSleepLockVariable), nullptr);
    auto companion = listen();
    ASSERT_TRUE(companion->listening());
    lock.release();
    EXPECT_TRUE(locksBecome("kw-companion", 0)) << "the companion takes no lock of its own";

    bus_->emitPrepareForSleep(false);
    EXPECT_TRUE(seenBecomes(*companion, {false}));
    EXPECT_EQ(bus_->locksOf("kw-companion"), 0);
}

INSTANTIATE_TEST_SUITE_P(Power, EitherClient, ::testing::ValuesIn(kClients),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(LogindPowerUnavailable, SaysSoOnceAndRunsOn) {
    std::string why;
    if (!PrivateBus::toolsPresent(why)) GTEST_SKIP() << why;
    test::app();
    PrivateBus bare(false);  // a bus without logind
    ASSERT_FALSE(bare.address.empty());
    const std::string cases[] = {"unix:path=/nonexistent/kw-no-bus", bare.address};
    for (const auto& address : cases) {
        setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        for (const auto& client : kClients) {
            SCOPED_TRACE(address + " " + client.name);
            std::ostringstream log;
            int calls = 0;
            {
                auto listener = client.make([&](bool) { ++calls; }, log);
                EXPECT_FALSE(listener->listening());
                test::waitFor(
                    [&] {
                        listener->pump();
                        return false;
                    },
                    20);
            }
            const std::string text = log.str();
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
            EXPECT_TRUE(text.starts_with("power: ")) << text;
            EXPECT_NE(text.find("running without standby handling"), std::string::npos) << text;
            EXPECT_EQ(calls, 0);
        }
        // The main program's lock needs logind too; its user learns of the lack once, in words
        // of what it means for the relays.
        std::ostringstream log;
        Reports reports;
        PowerLinux power(nullptr, log, &reports);
        power.takeDelayLock("kw-none", "test");
        EXPECT_FALSE(power.lockAsked());
        EXPECT_EQ(power.lockFd(), -1);
        power.releaseLock();
        const std::string told = address == bare.address ? "Kein systemd-logind auf dem Systembus"
                                                         : "Kein Systembus erreichbar";
        EXPECT_EQ(reports.messages,
                  std::vector<std::string>{told + "; nach Standby oder Ruhezustand stellt "
                                                  "Ruhewacht die Relais nicht wieder her."});
    }
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

TEST(SdbusPower, WithoutABusThereIsNothingToWaitFor) {
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kw-no-bus", 1);
    std::ostringstream log;
    PowerSdbusLinux power(nullptr, log);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    EXPECT_FALSE(power.listening());
    EXPECT_EQ(power.fd(), -1);
    EXPECT_EQ(power.timeoutMs(), -1);
    EXPECT_FALSE(power.process());
    EXPECT_EQ(log.str(),
              "power: no system bus at unix:path=/nonexistent/kw-no-bus (No such file or "
              "directory): running without standby handling\n");
}

// The system bus may be restarted while the companion waits: it reaches the bus again, ever less
// often while the bus is away, and hears the logind that comes back with it.
TEST(SdbusPower, ABusThatGoesAwayIsReachedAgain) {
    std::string why;
    if (!PrivateBus::toolsPresent(why)) GTEST_SKIP() << why;
    test::TempDir dir;
    PrivateBus bus(true, (dir / "bus").string());
    ASSERT_NE(bus.mockPid, -1);
    // As the system bus is named: by its path alone. The daemon's guid changes with a restart.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
    std::ostringstream log;
    std::vector<bool> seen;
    PowerSdbusLinux power([&](bool sleeping) { seen.push_back(sleeping); }, log);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    ASSERT_TRUE(power.listening()) << log.str();
    ASSERT_GE(power.fd(), 0);
    EXPECT_TRUE(power.process());
    const std::string firstOwner = power.logindOwner();
    EXPECT_TRUE(firstOwner.starts_with(":")) << firstOwner;

    // As the companion's loop waits: on the descriptor, or for the next attempt.
    int longestWait = 0;
    const auto waitOnce = [&] {
        const int timeout = power.timeoutMs();
        if (power.fd() < 0) longestWait = std::max(longestWait, timeout);
        pollfd fd{power.fd(), power.events(), 0};
        poll(&fd, 1, timeout < 0 || timeout > 10 ? 10 : timeout);
        return power.process();
    };
    bus.stopLogind();
    bus.stopDaemon();
    ASSERT_TRUE(test::waitFor([&] { return waitOnce() && power.fd() < 0; }));
    EXPECT_FALSE(power.listening());
    test::waitFor([&] { return !waitOnce(); }, 700);  // a few attempts fail meanwhile
    EXPECT_GT(longestWait, PowerSdbusLinux::kFirstRetry.count()) << "the pauses grow";
    EXPECT_LE(longestWait, PowerSdbusLinux::kLongestRetry.count());

    bus.startDaemon();
    ASSERT_NE(bus.daemonPid, -1);
    ASSERT_TRUE(test::waitFor([&] { return waitOnce() && power.listening(); },
                              PowerSdbusLinux::kLongestRetry.count() + 1000));
    bus.startLogind();
    ASSERT_NE(bus.mockPid, -1);
    ASSERT_TRUE(test::waitFor([&] { return waitOnce() && !power.logindOwner().empty(); }));
    // A new daemon counts its names from the start again: the name may be the old one's.
    EXPECT_NE(bus.gdbus("--dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                        "--method org.freedesktop.DBus.GetNameOwner org.freedesktop.login1")
                  .find("'" + power.logindOwner() + "'"),
              std::string::npos);
    bus.emitPrepareForSleep(false);
    EXPECT_TRUE(test::waitFor([&] { return waitOnce() && seen == std::vector<bool>{false}; }));
    EXPECT_EQ(log.str(),
              "power: the system bus went away (Connection reset by peer): connecting again\n"
              "power: on the system bus again\n");
}

// The main program's client too reaches a system bus again that was restarted, with the same
// pauses as the companion's, takes its lock from the logind that comes back, hears it, and says
// while it lasts that no standby reaches it.
TEST(LogindPower, ABusThatGoesAwayIsReachedAgain) {
    std::string why;
    if (!PrivateBus::toolsPresent(why)) GTEST_SKIP() << why;
    static_assert(PowerLinux::kFirstRetry == PowerSdbusLinux::kFirstRetry);
    static_assert(PowerLinux::kLongestRetry == PowerSdbusLinux::kLongestRetry);
    test::app();
    test::TempDir dir;
    PrivateBus bus(true, (dir / "bus").string());
    ASSERT_NE(bus.mockPid, -1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (dir / "bus").string()).c_str(), 1);
    std::ostringstream log;
    std::vector<bool> seen;
    std::vector<bool> handled;
    PowerLinux power([&](bool sleeping) { seen.push_back(sleeping); }, log);
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    power.tellHandled([&](bool now) { handled.push_back(now); });
    ASSERT_TRUE(power.listening()) << log.str();
    power.takeDelayLock("kw-again", "test");
    ASSERT_TRUE(lockComes(power));
    ASSERT_EQ(bus.locksOf("kw-again"), 1);
    EXPECT_EQ(handled, std::vector<bool>{true});

    bus.stopLogind();
    bus.stopDaemon();
    ASSERT_TRUE(test::waitFor([&] { return !power.listening(); })) << log.str();
    EXPECT_EQ(handled, (std::vector<bool>{true, false}));
    EXPECT_EQ(power.lockFd(), -1) << "the lock went with its logind";
    // A few attempts fail while the bus is away: none of them is said.
    test::waitFor([] { return false; }, 700);

    bus.startDaemon();
    ASSERT_NE(bus.daemonPid, -1);
    ASSERT_TRUE(test::waitFor([&] { return power.listening(); },
                              static_cast<int>(PowerLinux::kLongestRetry.count()) + 2000))
        << log.str();
    EXPECT_FALSE(power.handled()) << "no logind on the new bus yet";
    bus.startLogind();
    ASSERT_NE(bus.mockPid, -1);
    ASSERT_TRUE(test::waitFor([&] { return power.handled() && bus.locksOf("kw-again") == 1; }))
        << "the lock is taken from the logind that came back";
    EXPECT_EQ(handled, (std::vector<bool>{true, false, true}));
    bus.emitPrepareForSleep(false);
    EXPECT_TRUE(test::waitFor([&] { return seen == std::vector<bool>{false}; }));
    EXPECT_EQ(log.str(),
              "power: the system bus went away: connecting again\n"
              "power: on the system bus again\n");
}

// logind asks polkit before it gives a lock: a polkit that is stopped makes the answer late, one
// that refuses makes it an error. The program asks without waiting, and again after the growing
// pauses, until it holds one lock; a late answer to a call given up leaves no second lock behind.
TEST(LogindPower, ALockRefusedOrLateIsAskedForAgainUntilHeld) {
    std::string why;
    if (!PrivateBus::toolsPresent(why)) GTEST_SKIP() << why;
    test::app();
    struct Fault {
        const char* name;
        int refused;
        int late;
        std::string said;
    };
    const std::string seconds = std::to_string(PowerLinux::kLockAnswer.count() / 1000.0 + 0.5);
    const Fault faults[] = {
        {"refused twice", 2, 0,
         "power: no sleep delay lock yet (Interactive authentication required.): asking again\n"},
        {"late once", 0, 1, "power: no sleep delay lock yet ("},
        {"refused, then late", 1, 1,
         "power: no sleep delay lock yet (Interactive authentication required.): asking again\n"},
    };
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        PrivateBus bus(true);
        ASSERT_NE(bus.mockPid, -1);
        ASSERT_EQ(test::run(std::string("/usr/bin/python3 ") + KW_INHIBIT_FAULTS + " '" +
                            bus.address + "' " + std::to_string(fault.refused) + " " +
                            std::to_string(fault.late) + " " + seconds),
                  "ok\n");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
        std::ostringstream log;
        std::vector<bool> seen;
        PowerLinux power([&](bool sleeping) { seen.push_back(sleeping); }, log);
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
        ASSERT_TRUE(power.listening()) << log.str();
        power.takeDelayLock("kw-retried", "test");
        EXPECT_TRUE(power.lockAsked()) << "the call is out, its answer not awaited";
        EXPECT_EQ(power.lockFd(), -1);
        ASSERT_TRUE(lockComes(power, static_cast<int>(PowerLinux::kLockAnswer.count()) * 3 +
                                         static_cast<int>(PowerLinux::kLongestRetry.count())))
            << log.str();
        EXPECT_TRUE(test::waitFor([&] { return bus.locksOf("kw-retried") == 1; }))
            << bus.logind("org.freedesktop.login1.Manager.ListInhibitors");
        const std::string text = log.str();
        EXPECT_TRUE(text.starts_with(fault.said)) << text;
        EXPECT_TRUE(text.ends_with("): asking again\npower: sleep delay lock held\n")) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
        // The lock held is the one that moves at a sleep, as always.
        bus.emitPrepareForSleep(true);
        ASSERT_TRUE(test::waitFor([&] { return seen.size() == 1; }));
        EXPECT_TRUE(test::waitFor([&] { return bus.locksOf("kw-retried") == 0; }));
        bus.emitPrepareForSleep(false);
        EXPECT_TRUE(lockComes(power));
        EXPECT_TRUE(test::waitFor([&] { return bus.locksOf("kw-retried") == 1; }));
    }
}

TEST(InheritedSleepLockLinux, AdoptsOnlyAnOpenPipeAndAlwaysClearsTheVariable) {
    int lock[2];
    ASSERT_EQ(pipe(lock), 0);
    test::TempDir dir;
    test::writeFile(dir / "file", "x");
    const int file = open((dir / "file").c_str(), O_RDONLY);
    int gone[2];
    ASSERT_EQ(pipe(gone), 0);
    close(gone[0]);
    close(gone[1]);

    struct Case {
        std::string value;
        bool adopted;
    };
    const Case cases[] = {
        {"", false},
        {"abc", false},
        {"12x", false},
        {" 7", false},
        {"-5", false},
        {"2", false},                      // standard error stays ours
        {std::to_string(file), false},     // not a lock: left open
        {std::to_string(gone[1]), false},  // nothing open under that number
        {std::to_string(lock[1]), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.value + "]");
        setenv(kSleepLockVariable, c.value.c_str(), 1);
        InheritedSleepLockLinux adopted = InheritedSleepLockLinux::adopt();
        EXPECT_EQ(adopted.held(), c.adopted);
        EXPECT_EQ(std::getenv(kSleepLockVariable), nullptr);
        if (c.adopted) {
            EXPECT_NE(fcntl(lock[1], F_GETFD) & FD_CLOEXEC, 0) << "no program it starts gets it";
            adopted.release();
            char byte;
            EXPECT_EQ(read(lock[0], &byte, 1), 0) << "the lock's pipe is closed";
        }
    }
    EXPECT_NE(fcntl(STDERR_FILENO, F_GETFD), -1);
    EXPECT_NE(fcntl(file, F_GETFD), -1);
    EXPECT_FALSE(InheritedSleepLockLinux::adopt().held()) << "no variable at all";
    close(file);
    close(lock[0]);
}

}  // namespace
}  // namespace kw
