// The start's writes made before the window exists, and the form that takes over from them: the
// card gets what a start-up alone gives it, each byte once, and the user hears what the port said
// where the start-up would have said it.
#include <gtest/gtest.h>

#include "main/app/control_switches.hpp"
#include "main/app/start_writes.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::writeFile;

// The form of a start whose writes the first stage made, on the machine's card: built as the
// machine builds its programs, with the port handed over.
struct TakenOver {
    TakenOver(sim::SimMachine& m, const std::string& arguments, PortService& port, StartWrites made)
        : process(m), handedOver(port, std::move(made), report) {
        MainServices services{handedOver, m.clock,    m.store,  process, instance,
                              m.shell,    m.pictures, m.dialog, report};
        MainEnvironment env{{m.folder(), "kanalwerk", arguments}, kLinuxNaming, {1, 2, 3, 4}};
        form = std::make_unique<MainForm>(services, env);
    }
    sim::MachineProcess process;
    sim::SimInstance instance;
    sim::SimReport report;
    HandedOverPort handedOver;
    std::unique_ptr<MainForm> form;
};

StartWrites firstStage(sim::SimMachine& m, const std::string& arguments, PortService& port,
                       HeldReports& held) {
    const ControlSwitches control = controlSwitches(arguments);
    return writeStartState(control.present() ? withoutControlSwitches(arguments) : arguments,
                           m.store, m.settingsFile(), port, held);
}

// Both front ends decide by this whether the start's writes come before their window.
TEST(StartWrites, OnlyAFirstInstanceWithoutAPauseWritesBeforeTheWindow) {
    struct Case {
        const char* argumentText;
        bool anotherInstanceRuns;
        const char* arguments;
        bool before;
    };
    const Case cases[] = {
        {"", false, "", true},
        {"-state:5", false, "-state:5", true},
        {"-on:3 -state:5", false, "-state:5", true},  // the control switch acts after the start
        {"-state:5 -wait", false, "-state:5 -wait", false},
        {"-on:3 -wait", false, "-wait", false},
        {"-state:5", true, "-state:5", false},  // a second instance writes nothing
        {"-allon", true, "", false},
    };
    for (const Case& c : cases) {
        const std::string arguments = startArguments(c.argumentText);
        EXPECT_EQ(arguments, c.arguments) << c.argumentText;
        EXPECT_EQ(writesBeforeWindow(arguments, c.anotherInstanceRuns), c.before) << c.argumentText;
    }
}

TEST(StartWrites, TheFirstStageWritesWhatTheStartUpWritesAndTheFormWritesNoneOfItAgain) {
    struct Case {
        const char* file;
        const char* arguments;
    };
    const Case cases[] = {
        {"", ""},
        {"[General]\r\nDefault=6\r\n", ""},
        {"[General]\r\nDefault=6\r\n", "-state:5"},
        {"[General]\r\nDefault=6\r\n", "-STATE:5 NOHIDE"},
        {"[General]\r\nDefault=6\r\n", "-state:"},
        {"", "-state:-1"},
        {"", "-state:257"},
        {"", "-state:3 x -state:7"},
        {"[General]\r\nPort=278\r\nDefault=&H81\r\n", ""},
        {"[General]\r\nPort=D800\r\n", "-state:2.5"},
        {"[General]\r\nPort=100000378\r\nDefault=3\r\n", ""},  // no address: nothing written
        {"[General]\r\nDefault=1e30\r\n", ""},
        // A control switch acts after the start-up, and goes to the card then.
        {"[General]\r\nDefault=1\r\n", "-on:3 -state:4"},
        // A pulse time starts its countdown; the start-up writes no more for it.
        {"[Pulse]\r\nChn_0=500\r\n", "-state:1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " | " + c.arguments);
        sim::SimMachine alone;
        writeFile(alone.settingsFile(), c.file);
        MainForm& reference = *alone.startMain(c.arguments)->form;

        sim::SimMachine m;
        writeFile(m.settingsFile(), c.file);
        HeldReports held;
        StartWrites made = firstStage(m, c.arguments, m.card, held);
        const std::vector<sim::PortWrite> early = m.card.writes();
        // All of the start-up's writes come before the window: the ones of a start without the
        // switches that act after it.
        sim::SimMachine startOnly;
        writeFile(startOnly.settingsFile(), c.file);
        startOnly.startMain(withoutControlSwitches(c.arguments));
        EXPECT_EQ(early, startOnly.card.writes());
        m.card.clear();
        TakenOver run(m, c.arguments, m.card, std::move(made));
        run.form->load();
        run.handedOver.startDone();
        std::vector<sim::PortWrite> all = early;
        all.insert(all.end(), m.card.writes().begin(), m.card.writes().end());
        EXPECT_EQ(all, alone.card.writes());
        EXPECT_EQ(run.form->bank.txtOutput.get(), reference.bank.txtOutput.get());

        // From now on every write is the form's own: the same byte again reaches the card.
        const auto before = m.card.writes().size();
        run.form->bank.WritePort();
        ASSERT_EQ(m.card.writes().size(), before + (all.empty() ? 0 : 1));
    }
}

// A port that says, on its first write, that it reaches no card, as the port rule does for want
// of a parallel port; and tells the way it took.
class ReportingPort : public PortService {
public:
    explicit ReportingPort(ReportService& report) : report_(report) {}
    void writePort(std::int32_t address, std::uint8_t value) override {
        if (!chosen_) report_.report("kein Port an " + std::to_string(address));
        chosen_ = true;
        writes.emplace_back(address, value);
    }
    CardWay cardWay() const override {
        return chosen_ ? CardWay{CardWay::Kind::SimulatedNoPort, 0x378, "kein Port"} : CardWay{};
    }
    std::vector<std::pair<std::int32_t, int>> writes;

private:
    ReportService& report_;
    bool chosen_ = false;
};

TEST(StartWrites, WhatThePortSaidOnAnEarlyWriteIsSaidWhereTheStartUpReachesThatWrite) {
    // A bad pulse time is reported by the start-up before its first write: the port's word on
    // that write comes after it, as in a start without a first stage.
    const char* file = "[General]\r\nDefault=3\r\n[Pulse]\r\nChn_2=lang\r\n";
    sim::SimMachine alone;
    writeFile(alone.settingsFile(), file);
    auto* plain = alone.startMain("");
    ASSERT_EQ(plain->report.messages.size(), 1u);  // the pulse time; the machine's card is one

    sim::SimMachine m;
    writeFile(m.settingsFile(), file);
    HeldReports held;
    ReportingPort port(held);
    StartWrites made = firstStage(m, "", port, held);
    EXPECT_EQ(port.writes,
              (std::vector<std::pair<std::int32_t, int>>{{888, 1}, {888, 3}, {888, 3}}));
    EXPECT_TRUE(held.take().empty()) << "each report is kept with its write";
    TakenOver run(m, "", port, std::move(made));
    held.passTo(run.report);
    EXPECT_EQ(run.form->cardWay.get().kind, CardWay::Kind::Unchosen)
        << "before the start-up the card's way is not told";
    EXPECT_TRUE(run.report.messages.empty());
    run.form->load();
    run.handedOver.startDone();
    EXPECT_EQ(run.report.messages,
              (std::vector<std::string>{plain->report.messages[0], "kein Port an 888"}));
    EXPECT_EQ(run.form->cardWay.get().kind, CardWay::Kind::SimulatedNoPort);
    EXPECT_EQ(port.writes.size(), 3u) << "the form wrote none of the start's bytes again";
    run.form->channelClicked(3);
    EXPECT_EQ(port.writes.back(), (std::pair<std::int32_t, int>{888, 11}));
}

TEST(StartWrites, AStartUpThatWritesOtherwiseThanTheFirstStageHasItsOwnWritesFromThereOn) {
    // The file changed between the two: the card ends with what the window shows.
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[General]\r\nDefault=5\r\n");
    HeldReports held;
    ReportingPort port(held);
    StartWrites made = firstStage(m, "", port, held);
    writeFile(m.settingsFile(), "[General]\r\nDefault=6\r\n");
    TakenOver run(m, "", port, std::move(made));
    run.form->load();
    run.handedOver.startDone();
    EXPECT_EQ(port.writes, (std::vector<std::pair<std::int32_t, int>>{
                               {888, 1}, {888, 5}, {888, 5}, {888, 2}, {888, 6}, {888, 6}}));
    EXPECT_EQ(run.report.messages, (std::vector<std::string>{"kein Port an 888"}))
        << "the word on a write passed by is still said, once";
    EXPECT_EQ(run.form->cardWay.get().kind, CardWay::Kind::SimulatedNoPort);
}

}  // namespace
}  // namespace kw
