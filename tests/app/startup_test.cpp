// Start-up and shutdown of the main program on the simulated machine.
#include <gtest/gtest.h>

#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::readFile;
using test::setting;
using test::writeFile;

// A start with no settings file must bring up the built-in values, touch the card once and leave
// the disk alone. The same run is then ended from the tray menu, which is the point where the
// values are written out.
TEST(Startup, FirstStartWithoutSettingsFile) {
    sim::SimMachine m;
    auto* p = m.startMain("");
    // ASSERT rather than EXPECT, because the next line dereferences the pointer.
    ASSERT_NE(p, nullptr);
    MainForm& f = *p->form;
    // The port text is read as hexadecimal, so "378" is address 888. The triple is address, value
    // and time in milliseconds: one write of 0 at time 0.
    EXPECT_EQ(m.card.writes(), (std::vector<sim::PortWrite>{{888, 0, 0}}));
    EXPECT_EQ(f.bank.txtPort.get(), "378");
    EXPECT_EQ(f.blink.group1.speed.position(), 1000);
    EXPECT_EQ(f.blink.group2.speed.position(), 1000);
    for (int i = 0; i < kChannels; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(f.bank.chkChannel[i], 0);
        EXPECT_EQ(f.txtName[i].text.get(), kNamePlaceholder);
        EXPECT_TRUE(f.txtName[i].readOnly);
        EXPECT_EQ(f.face[i].caption.get(), std::to_string(i + 1));
        EXPECT_EQ(f.face[i].picture.get(), nullptr);
        EXPECT_EQ(f.blink.group1.member[i], 0);
        // The placeholder was assigned over itself: the tray keeps its first captions.
        EXPECT_EQ(f.mnuChannelCaption[i].get(), "Kanal " + std::to_string(i + 1));
    }
    EXPECT_FALSE(f.visible);
    EXPECT_EQ(f.LastFocus, -1);
    EXPECT_EQ(f.TaskbarRestartMSG, sim::SimShell::kTaskbarCreated);
    // 0x218 is the power broadcast. The taskbar message has no fixed number, so the second entry
    // is compared with the field the form filled at start.
    EXPECT_EQ(f.msgSubcls.messages, (std::array<std::uint32_t, 2>{0x218, f.TaskbarRestartMSG}));
    EXPECT_EQ(m.shell.hiddenFromTaskList, 1);
    ASSERT_EQ(m.shell.notifications.size(), 1u);
    const TrayIconData& d = m.shell.notifications[0].data;
    EXPECT_EQ(m.shell.notifications[0].message, kNimAdd);
    // The size of the structure with 32-bit handles: six 4-byte fields are 24 bytes, plus 64 bytes
    // of tip text gives 88.
    EXPECT_EQ(d.cbSize, 88u);
    EXPECT_EQ(d.uID, 1u);
    // 7 combines the flags for message (1), icon (2) and tip (4), so all three fields count when
    // the icon is added.
    EXPECT_EQ(d.uFlags, 7u);
    EXPECT_EQ(d.uCallbackMessage, 0x200u);
    // The whole 64-byte field is compared, including what follows the terminator. The explicit
    // length 10 keeps the NUL after the nine letters, and 54 blanks fill the rest.
    EXPECT_EQ(std::string(d.szTip.data(), 64),
              std::string("Kanalwerk\0", 10) + std::string(54, ' '));
    EXPECT_FALSE(std::filesystem::exists(m.settingsFile())) << "nothing is saved at start";

    f.trayMenuChosen(11);  // "Ende"
    EXPECT_TRUE(p->process.ended || m.runningMain() == nullptr);
    // These values were never in a file. Finding them now shows that ending writes the state of
    // the controls, not just what was loaded.
    EXPECT_EQ(setting(m, "Captions", "Chn_0"), kNamePlaceholder);
    EXPECT_EQ(setting(m, "General", "Port"), "378");
    EXPECT_EQ(setting(m, "Blinker_2", "Speed"), "1000");
    EXPECT_EQ(setting(m, "Blinker_1", "Chn_7"), "0");
    EXPECT_EQ(setting(m, "General", "Default"), "") << "the default is only stored on request";
    EXPECT_EQ(m.shell.notifications.back().message, kNimDelete);
}

// The first instance keeps the card, the tray and the file to itself. Counts, clock and file
// content are captured before the second start and must be the same afterwards.
TEST(Startup, ASecondInstanceEndsBeforeTouchingAnything) {
    sim::SimMachine m;
    auto* first = m.startMain("");
    first->form->channelClicked(0);
    // Storing a default creates the settings file, so the comparison below has real content to
    // protect.
    first->form->setDefaultClicked();
    const std::string file = readFile(m.settingsFile());
    const auto writes = m.card.writes().size();
    const auto notes = m.shell.notifications.size();
    const auto before = m.clock.now();

    // These arguments would leave traces if they were acted on: the wait moves the clock and the
    // state writes to the card.
    m.startMain("-wait -state:255 NOHIDE");
    EXPECT_EQ(m.runningMain(), first);
    EXPECT_EQ(m.clock.now(), before) << "a second instance does not wait";
    EXPECT_EQ(m.card.writes().size(), writes);
    EXPECT_EQ(m.shell.notifications.size(), notes);
    EXPECT_EQ(readFile(m.settingsFile()), file);
}

// Each row starts a fresh machine whose file holds Default=6, so {2, 6, 6} means the stored
// default was used and any other list means the switch was.
TEST(Startup, TheStartStateFromTheCommandLineOrTheStoredDefault) {
    struct Case {
        const char* arguments;
        // Channels are switched on one by one from the lowest, each with its own write, and the
        // complete byte is written once more at the end. For 5 that is 1, then 1+4=5, then 5
        // again. With no channel on, only the final 0 remains.
        std::vector<int> writes;
        bool waited;
    };
    // Only the low eight bits count: 256 leaves 0, 257 leaves 1 and -1 leaves 255. Halves round to
    // even, so 2.5 gives 2. The first of two switches wins. A switch without a usable number means
    // 0 and does not fall back to the default. Both switches are case-sensitive, and the wait is
    // found even inside another word.
    const Case cases[] = {
        {"-state:5", {1, 5, 5}, false},
        {"-state:256", {0}, false},
        {"-state:257", {1, 1}, false},
        {"-state:-1", {1, 3, 7, 15, 31, 63, 127, 255, 255}, false},
        {"-state:&HFF", {1, 3, 7, 15, 31, 63, 127, 255, 255}, false},
        {"-state:2.5", {2, 2}, false},
        {"-state:3 x -state:7", {1, 3, 3}, false},
        {"-STATE:5", {2, 6, 6}, false},  // not the switch: the stored default 6 applies
        {"NOHIDE -state:", {0}, false},
        {"-state: 5", {0}, false},
        {"-state:99999999999", {0}, false},
        {"-state:5 -wait", {1, 5, 5}, true},
        {"-WAIT", {2, 6, 6}, false},
        {"x-waitx", {2, 6, 6}, true},
        {"", {2, 6, 6}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        sim::SimMachine m;
        writeFile(m.settingsFile(), "[General]\r\nDefault=6\r\n");
        m.startMain(c.arguments);
        EXPECT_EQ(m.card.values(), c.writes);
        // The simulated clock advances by exactly the wait of 10000 ms, so the test itself does
        // not sleep.
        EXPECT_EQ(m.clock.now(), c.waited ? 10000 : 0);
    }
}

// Out-of-range or unreadable values must not stop the start. Each control ends up with a value it
// can hold, and that value is what gets saved later.
TEST(Startup, StoredValuesTheControlsCannotTake) {
    sim::SimMachine m;
    writeFile(m.settingsFile(),
              "[Blinker_1]\nSpeed=99999\nChn_0=1.4\nChn_1=abc\nChn_2=2\nChn_3=-1\nChn_4=70000\n"
              "[Blinker_2]\nSpeed=1e400\nChn_0=0.5\nChn_1=1\n[General]\nDefault=1e30\n");
    MainForm& f = *m.startMain("")->form;
    EXPECT_EQ(f.blink.group1.speed.position(), 1000);
    EXPECT_EQ(f.blink.group2.speed.position(), 1000);
    EXPECT_EQ(f.bank.timBlink.interval, 1000);
    // Order: channels 0 to 4 of group 1, then 0 and 1 of group 2. 1.4 rounds to 1 and 0.5 to the
    // even 0, while abc, 2, -1 and 70000 all leave the box unchecked.
    EXPECT_EQ((std::vector<int>{f.blink.group1.member[0], f.blink.group1.member[1],
                                f.blink.group1.member[2], f.blink.group1.member[3],
                                f.blink.group1.member[4], f.blink.group2.member[0],
                                f.blink.group2.member[1]}),
              (std::vector<int>{1, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m.card.values(), (std::vector<int>{0})) << "a default beyond 32 bits starts all off";
    f.unload();
    // The save replaces the text from the file with the control's value: the stored 2 comes back
    // as 0.
    EXPECT_EQ(setting(m, "Blinker_1", "Chn_2"), "0");
    EXPECT_EQ(setting(m, "Blinker_1", "Speed"), "1000");
}

// A stored speed is rounded as the number reader's 32-bit conversion rounds. One the slider
// cannot take keeps the initial 1000 rather than the nearest edge: a typo must not blink the
// relays at 10 ms.
TEST(Startup, StoredSpeedsAreRoundedAndKeptOnlyInsideTheirRange) {
    struct Case {
        const char* stored;
        // Expected positions differ because group 1 ends at 20000 and group 2 at 60000. Both begin
        // at 10.
        std::int32_t group1, group2;
    };
    // Rounding comes before the range check: 9.5 becomes 10 and is taken, 9.4 becomes 9 and is
    // refused. 20001.5 becomes 20002, too much for group 1 but fine for group 2. &H7530 is 30000,
    // and 12abc counts as its leading 12.
    const Case cases[] = {
        {"1500.7", 1501, 1501},
        {"1500.5", 1500, 1500},
        {"1501.5", 1502, 1502},
        {"-1500.5", 1000, 1000},
        {"10", 10, 10},
        {"9.5", 10, 10},
        {"10.5", 10, 10},
        {"9.4", 1000, 1000},
        {"20000.5", 20000, 20000},
        {"20001.5", 1000, 20002},
        {"60000.5", 1000, 60000},
        {"60001", 1000, 1000},
        {"&H7530", 1000, 30000},
        {"12abc", 12, 12},
        {"schnell", 1000, 1000},
        {"0", 1000, 1000},
        {"4294967306", 1000, 1000},  // 10 in the low 32 bits
        {"1e400", 1000, 1000},
        {"-1e400", 1000, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        sim::SimMachine m;
        writeFile(m.settingsFile(), std::string("[Blinker_1]\r\nSpeed=") + c.stored +
                                        "\r\n[Blinker_2]\r\nSpeed=" + c.stored + "\r\n");
        MainForm& f = *m.startMain("")->form;
        EXPECT_EQ(f.blink.group1.speed.position(), c.group1);
        EXPECT_EQ(f.blink.group2.speed.position(), c.group2);
        // The timer interval must follow the slider even when the stored speed was refused.
        EXPECT_EQ(f.bank.timBlink.interval, c.group1);
        EXPECT_EQ(f.bank.timBlink1.interval, c.group2);
        f.unload();
        EXPECT_EQ(setting(m, "Blinker_1", "Speed"), std::to_string(c.group1));
        EXPECT_EQ(setting(m, "Blinker_2", "Speed"), std::to_string(c.group2));
    }
}

// An editor saved the file with a byte-order mark: its first section is still the program's,
// and the shutdown neither drops the mark nor adds a second [General].
TEST(Startup, AFileWithAByteOrderMarkKeepsItsFirstSection) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "\xEF\xBB\xBF[General]\r\nPort=278\r\nDefault=3\r\n");
    MainForm& f = *m.startMain("")->form;
    EXPECT_EQ(m.card.writes(),
              (std::vector<sim::PortWrite>{{632, 1, 0}, {632, 3, 0}, {632, 3, 0}}));
    // Changing the port before closing forces a rewrite of a key in the marked section, so a
    // section that was not recognised would show up as a duplicate.
    f.bank.txtPort = "3BC";
    f.unload();
    const std::string file = readFile(m.settingsFile());
    EXPECT_TRUE(file.starts_with("\xEF\xBB\xBF[General]\r\nPort=3BC\r\nDefault=3\r\n")) << file;
    // The mark takes three bytes and the first bracket sits at index 3, so a search from 4 can
    // only find a second section.
    EXPECT_EQ(file.find("[General]", 4), std::string::npos) << file;
}

// A stored port beyond 32 bits (or one the reader takes for no 32-bit number) names no address:
// nothing is written, and the user learns it once per such text, not at every write.
TEST(Startup, APortBeyond32BitsWritesNothingAndIsReportedOnce) {
    // The low 32 bits of 100000378 are 378, so cutting the number down would silently write to
    // address 888.
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[General]\r\nPort=100000378\r\nDefault=3\r\n");
    auto* p = m.startMain("");
    MainForm& f = *p->form;
    EXPECT_TRUE(m.card.writes().empty());
    // Counts the messages that quote the given port text, so the two bad texts can be told apart.
    const auto reportsOf = [&p](const std::string& text) {
        int n = 0;
        for (const auto& message : p->report.messages)
            n += message.find("„" + text + "“") != std::string::npos;
        return n;
    };
    EXPECT_EQ(reportsOf("100000378"), 1) << ::testing::PrintToString(p->report.messages);
    f.channelClicked(2);
    f.channelClicked(2);
    f.bank.txtPort = "FFFFFFFFF";
    f.channelClicked(2);
    EXPECT_TRUE(m.card.writes().empty());
    EXPECT_EQ(reportsOf("100000378"), 1);
    EXPECT_EQ(reportsOf("FFFFFFFFF"), 1);
    f.bank.txtPort = "278";
    f.channelClicked(2);
    // The channels keep changing while nothing can be written. From the default 3, four clicks on
    // channel 2 give 7, 3, 7 and 3, and only the last reaches the card.
    EXPECT_EQ(m.card.writes(), (std::vector<sim::PortWrite>{{632, 3, 0}}));
    EXPECT_EQ(p->report.messages.size(), 2u);
}

TEST(Startup, SetDefaultStoresTheButtonsAndOnlyThat) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "; kept\r\n[General]\r\nPort=278\r\n");
    MainForm& f = *m.startMain("")->form;
    f.setDefaultClicked();
    // The file is compared as a whole: the comment line and the port stay in place, and the new
    // key goes to the end of its section.
    EXPECT_EQ(readFile(m.settingsFile()), "; kept\r\n[General]\r\nPort=278\r\nDefault=0\r\n");
    f.channelClicked(0);
    f.channelClicked(7);
    f.bank.txtOutput = "3";  // a typed byte is not a button
    f.setDefaultClicked();
    // Channels 0 and 7 give 1 + 128 = 129.
    EXPECT_EQ(setting(m, "General", "Default"), "129");
    f.unload();

    m.startMain("");
    // The second start reads the stored default back, and its last write carries the complete
    // byte.
    EXPECT_EQ(m.card.writes().back(), (sim::PortWrite{632, 129, 0}));
}

// Each replacement of the file costs a durable write: the shutdown's and the handoff's values go
// in one each, and the default state is stored at once, on its own.
TEST(Startup, EachSaveIsOneReplacementOfTheFile) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    EXPECT_EQ(m.files.replacements, 0) << "the start-up writes nothing";
    f.channelClicked(1);
    f.setDefaultClicked();
    EXPECT_EQ(m.files.replacements, 1);
    f.unload();
    EXPECT_EQ(m.files.replacements, 2);

    m.startMain("");
    m.suspend();
    EXPECT_EQ(m.runningMain(), nullptr) << "handed off";
    EXPECT_EQ(m.files.replacements, 3);
    EXPECT_EQ(setting(m, "General", "Default"), "2");
    EXPECT_EQ(setting(m, "Blinker_2", "Chn_7"), "0");
}

TEST(Startup, WindowMinimiseHidesAndCloseSavesAndEnds) {
    sim::SimMachine m;
    auto* p = m.startMain("NOHIDE");
    MainForm& f = *p->form;
    EXPECT_TRUE(f.visible);
    f.resized(WindowState::Minimized);
    EXPECT_FALSE(f.visible);
    // The state is set back to normal while the window is hidden, so showing it again does not
    // bring up a minimised window.
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
    // 0x206 is the double click of the right mouse button, passed on by the tray icon.
    f.trayCallback(0x206);
    EXPECT_TRUE(f.visible);
    f.nameFocused(2);
    f.backgroundClicked();
    EXPECT_TRUE(f.txtName[2].readOnly) << "the background click ends editing";
    f.unload();  // closing the window
    EXPECT_TRUE(p->process.ended);
    EXPECT_EQ(setting(m, "General", "Port"), "378");
    const auto writes = m.card.writes().size();
    f.allOnClicked();  // an ended process handles nothing more
    f.channelClicked(0);
    EXPECT_EQ(m.card.writes().size(), writes);
}

}  // namespace
}  // namespace kw
