// Names, symbols and the tray of the main window, on the simulated machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "main/app/card_notice.hpp"
#include "main/text/cp1252.hpp"
#include "tests/support/cyrillic_code_page.hpp"
#include "tests/support/scenario_util.hpp"

namespace kw {
namespace {

using test::readFile;
using test::setting;
using test::writeFile;

// Takes one name field through an edit: focus makes it a bordered, writable box with its text
// selected, a change of the text rewrites the menu caption of the same channel at once, and blur
// turns it back into flat read-only text. Code counts channels from 0 and the screen from 1, so
// field 3 belongs to "Kanal 4".
TEST(Names, EditAndDisplayModeAndTheTrayCaption) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    NameField& n = f.txtName[3];
    f.nameFocused(3);
    EXPECT_FALSE(n.readOnly);
    EXPECT_EQ(n.border.get(), Border::FixedSingle);
    EXPECT_EQ(n.backColor.get(), kColorWindow);
    EXPECT_EQ(n.selStart.get(), 0);
    // Counted in bytes the length would be greater, since UTF-8 needs two bytes for an umlaut.
    EXPECT_EQ(n.selLength.get(), 33) << "the placeholder counts its umlaut as one character";
    n.text = "P";
    EXPECT_EQ(f.mnuChannelCaption[3].get(), "P an/aus");
    n.text = "Pumpe & Co";
    EXPECT_EQ(f.mnuChannelCaption[3].get(), "Pumpe & Co an/aus");
    // An emptied name must not leave a menu entry of bare " an/aus"; the caption falls back to the
    // channel's number.
    n.text = "";
    EXPECT_EQ(f.mnuChannelCaption[3].get(), "Kanal 4 an/aus");
    f.nameBlurred(3);
    EXPECT_TRUE(n.readOnly);
    EXPECT_EQ(n.border.get(), Border::None);
    EXPECT_EQ(n.backColor.get(), kColorButtonFace);
    EXPECT_EQ(n.selLength.get(), 0);
}

// A carriage return followed by a line feed counts as one break and gives one blank; either
// character alone, or the two in reverse order, gives one blank apiece. So "a\rb\n\nc" becomes "a
// b", two blanks and "c", and "\n\r" becomes two blanks.
TEST(Names, ALineBreakAsItComesInIsABlank) {
    struct Case {
        std::string typed;
        std::string kept;
    };
    const Case cases[] = {
        {"Zeile1\nZeile2", "Zeile1 Zeile2"},
        {"Zeile1\r\nZeile2", "Zeile1 Zeile2"},
        {"a\rb\n\nc", "a b  c"},
        {"\r\n", " "},
        {"\n\r", "  "},
        {"ohne", "ohne"},
        {"Lüfter\n€", "Lüfter €"},
    };
    for (const Case& c : cases) {
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        f.nameFocused(2);
        f.nameEdited(2, c.typed);
        EXPECT_EQ(f.txtName[2].text.get(), c.kept);
        EXPECT_EQ(f.mnuChannelCaption[2].get(), c.kept + " an/aus");
        f.unload();
        // The line breaks on both sides of the searched text pin a whole line, so a value cut
        // short or carrying something extra would not be found. The file holds Windows-1252, hence
        // the conversion before searching.
        EXPECT_NE(readFile(m.settingsFile()).find("\r\nChn_2=" + utf8ToCp1252(c.kept) + "\r\n"),
                  std::string::npos)
            << c.kept;
    }
}

// Writes names at one form's unload and reads them back in a second form on the same machine, so
// both directions of the file format are covered, along with what a round trip changes.
TEST(Names, SurviveAShutdownAndAStart) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.txtName[0].text = "Lampe";
    // An empty name is stored as the marker "<EMPTY>", because a key with nothing behind it reads
    // back as the placeholder. A name typed as that very marker therefore comes back empty too.
    f.txtName[3].text = "";
    f.txtName[4].text = "<EMPTY>";
    f.txtName[5].text = "  \"Pumpe\"  ";
    f.txtName[6].text = std::string(1500, 'x');
    f.txtName[7].text = "Lüfter €";
    f.unload();
    EXPECT_EQ(setting(m, "Captions", "Chn_3"), "<EMPTY>");
    // The literal is split after \xFC because the f of "fter" is a hex digit and would be read as
    // part of the escape. 0xFC and 0x80 are the Windows-1252 bytes of the umlaut and the euro
    // sign.
    EXPECT_NE(readFile(m.settingsFile())
                  .find("Chn_7=L\xFC"
                        "fter \x80\r\n"),
              std::string::npos);

    MainForm& g = *m.startMain("")->form;
    // Channels 1 and 2 were left alone and keep the placeholder. The name of channel 5 loses its
    // outer blanks and its quotes, and the 1500 characters of channel 6 are cut to 1023.
    const std::vector<std::string> names = {"Lampe",
                                            kNamePlaceholder.data(),
                                            kNamePlaceholder.data(),
                                            "",
                                            "",
                                            "Pumpe",
                                            std::string(1023, 'x'),
                                            "Lüfter €"};
    for (int i = 0; i < kChannels; ++i)
        EXPECT_EQ(g.txtName[i].text.get(), names[i]) << i;
    EXPECT_EQ(g.mnuChannelCaption[0].get(), "Lampe an/aus");
    EXPECT_EQ(g.mnuChannelCaption[1].get(), "Kanal 2") << "the placeholder over itself";
    EXPECT_EQ(g.mnuChannelCaption[3].get(), "Kanal 4 an/aus");
}

// Whatever the legacy code page (Windows-1252 on Linux and a German Windows, 1251 on a Russian
// one), every name and symbol path survives a restart: what the code page cannot hold is kept as
// UTF-8. An old name in the code page reads right and is written back in the same bytes.
TEST(Names, EveryNameAndPathSurvivesARestartWhateverTheLegacyCodePage) {
    const std::string snowman = "ä€☃";
    const std::string path = "/home/me/Снимки/relais.png";
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 1100; ++i)
            s += "Ж";
        return s;
    }();
    const test::CyrillicCodePage cp1251;
    struct Case {
        const char* name;
        const LegacyCodePage& legacy;
        std::string oldBytes, oldName;
    };
    const Case cases[] = {
        {"Windows-1252", windows1252(),
         "K\xFC"
         "che",
         "Küche"},
        {"Windows-1251", cp1251, "\xCD\xE0\xF1\xEE\xF1", "Насос"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::SimMachine m(c.legacy);
        m.pictures.files = {{path, true}};
        writeFile(m.settingsFile(), "[Captions]\r\nChn_3=" + c.oldBytes + "\r\n");
        MainForm& f = *m.startMain("")->form;
        EXPECT_EQ(f.txtName[3].text.get(), c.oldName);
        f.txtName[0].text = snowman;
        f.txtName[1].text = "Ã¤";
        f.txtName[5].text = cyrillic;
        f.channelFocused(2);
        m.dialog.answers = {path};
        f.changeSymbolClicked();
        f.unload();
        EXPECT_NE(readFile(m.settingsFile()).find("[Captions]\r\nChn_3=" + c.oldBytes + "\r\n"),
                  std::string::npos);
        EXPECT_EQ(readFile(m.settingsFile()).find('?'), std::string::npos) << "nothing lost";

        MainForm& g = *m.startMain("")->form;
        EXPECT_EQ(g.txtName[0].text.get(), snowman);
        EXPECT_EQ(g.txtName[1].text.get(), "Ã¤");
        EXPECT_EQ(g.txtName[3].text.get(), c.oldName);
        EXPECT_EQ(g.txtName[5].text.get(), cyrillic.substr(0, 2 * 1023))
            << "cut to 1023 characters";
        EXPECT_EQ(g.face[2].tag.get(), path);
        ASSERT_FALSE(m.pictures.loads.empty());
        EXPECT_EQ(m.pictures.loads.back(), path);
        EXPECT_EQ(g.mnuChannelCaption[0].get(), snowman + " an/aus");
    }
}

// Nothing behind the equals sign counts as no name at all, unlike the marker for a name left empty
// on purpose. The neighbouring key shows that reading goes on normally after it.
TEST(Names, AKeyWithAnEmptyValueGivesThePlaceholder) {
    sim::SimMachine m;
    writeFile(m.settingsFile(), "[Captions]\r\nChn_2=\r\nChn_3=Heizung\r\n");
    MainForm& f = *m.startMain("")->form;
    EXPECT_EQ(f.txtName[2].text.get(), kNamePlaceholder);
    EXPECT_EQ(f.mnuChannelCaption[3].get(), "Heizung an/aus");
}

// Starts a form over three simulated files; the flag tells whether a file can be loaded as a
// picture, so the text file exists but is no picture.
class Symbols : public ::testing::Test {
protected:
    sim::SimMachine m;
    MainForm* f = nullptr;
    void SetUp() override {
        m.pictures.files = {
            {"/pics/lamp.ico", true}, {"/pics/pump.gif", true}, {"/pics/notes.txt", false}};
        f = m.startMain("")->form.get();
    }
};

// The prepared answer would be taken if the dialog opened, so empty tags prove that no channel was
// picked by default.
TEST_F(Symbols, NothingHappensBeforeAChannelHadTheFocus) {
    m.dialog.answers = {"/pics/lamp.ico"};
    f->changeSymbolClicked();
    f->deleteSymbolClicked();
    EXPECT_TRUE(m.dialog.opened.empty());
    for (const auto& face : f->face)
        EXPECT_TRUE(face.tag.get().empty());
}

// Follows one symbol through choosing, cancelling, choosing the same file again and deleting. The
// dialog uses up one prepared answer at an opening, so the second opening finds none and counts as
// cancelled. Focusing name 4 must not move the choice away from channel 2.
TEST_F(Symbols, ChangeCancelSameFileAndDelete) {
    f->channelFocused(2);
    f->nameFocused(4);  // other controls do not change the chosen channel
    m.dialog.answers = {"/pics/lamp.ico"};
    f->changeSymbolClicked();
    ASSERT_EQ(m.dialog.opened.size(), 1u);
    EXPECT_EQ(m.dialog.opened[0].title, "Icon laden");
    EXPECT_EQ(m.dialog.opened[0].filter,
              "Alle unterstützten Typen (*.ico, *.gif)|*.ico;*.gif|Alle Dateien (*.*)|*.*|");
    EXPECT_EQ(m.dialog.opened[0].fileName, "");
    const ButtonFace& face = f->face[2];
    EXPECT_EQ(face.tag.get(), "/pics/lamp.ico");
    EXPECT_EQ(face.caption.get(), "");
    ASSERT_NE(face.picture.get(), nullptr);

    f->changeSymbolClicked();  // cancelled: the preset comes back
    EXPECT_EQ(m.dialog.opened[1].fileName, "/pics/lamp.ico");
    m.dialog.answers = {"/pics/lamp.ico"};
    f->changeSymbolClicked();  // the same file: not loaded again
    // One load after two confirmed choices: picking the path already in place is recognised before
    // loading.
    EXPECT_EQ(m.pictures.loads, (std::vector<std::string>{"/pics/lamp.ico"}));

    f->deleteSymbolClicked();
    EXPECT_EQ(face.caption.get(), "3");
    EXPECT_EQ(face.tag.get(), "");
    EXPECT_EQ(face.picture.get(), nullptr);
    f->deleteSymbolClicked();  // without a symbol: only the caption again
    EXPECT_EQ(face.caption.get(), "3");
}

TEST_F(Symbols, AFileThatIsNoPictureKeepsItsPathAndShowsThePlaceholder) {
    // Unloaded first, because unloading writes the settings file and would overwrite the one
    // prepared next.
    f->unload();
    writeFile(m.settingsFile(),
              "[Icons]\r\nChn_0=/pics/pump.gif\r\nChn_1=/gone/missing.ico\r\nChn_2=\r\n");
    MainForm& g = *m.startMain("")->form;
    EXPECT_EQ(g.face[0].tag.get(), "/pics/pump.gif");
    EXPECT_NE(g.face[0].picture.get(), m.pictures.placeholder());
    EXPECT_EQ(g.face[1].tag.get(), "/gone/missing.ico");
    EXPECT_EQ(g.face[1].picture.get(), m.pictures.placeholder());
    EXPECT_EQ(g.face[1].caption.get(), "");
    EXPECT_EQ(g.face[2].caption.get(), "3");

    // A file that cannot be loaded is treated like a missing one: placeholder picture, path kept.
    // The path then survives the save, so a file that is away for a while is not forgotten.
    g.channelFocused(3);
    m.dialog.answers = {"/pics/notes.txt"};
    g.changeSymbolClicked();
    EXPECT_EQ(g.face[3].picture.get(), m.pictures.placeholder());
    g.unload();
    EXPECT_EQ(setting(m, "Icons", "Chn_1"), "/gone/missing.ico");
    EXPECT_EQ(setting(m, "Icons", "Chn_3"), "/pics/notes.txt");
    EXPECT_NE(readFile(m.settingsFile()).find("Chn_2=\r\n"), std::string::npos);
}

// The first loop checks that of eight neighbouring messages 0x203 and 0x206 show the window, 0x204
// opens the menu once and the other five do nothing. The second part goes through the menu entries
// and a shell restart on one machine.
TEST(Tray, CallbacksMenuAndShellRestart) {
    struct Case {
        std::uint32_t message;
        bool shows;
        int popUps;
    };
    const Case cases[] = {{0x200, false, 0}, {0x201, false, 0}, {0x202, false, 0},
                          {0x203, true, 0},  {0x204, false, 1}, {0x205, false, 0},
                          {0x206, true, 0},  {0x207, false, 0}};
    for (const auto& c : cases) {
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        f.trayCallback(c.message);
        EXPECT_EQ(f.visible.get(), c.shows) << std::hex << c.message;
        EXPECT_EQ(m.shell.menuPopUps, c.popUps) << std::hex << c.message;
    }

    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    // Channel 4 is bit 4, so switching it on writes 16; choosing it again clears the bit and
    // writes 0. The first 0 comes from the start-up.
    f.trayMenuChosen(4);
    EXPECT_TRUE(f.bank.mnuChannelChecked[4]);
    EXPECT_EQ(m.card.values(), (std::vector<int>{0, 16}));
    f.trayMenuChosen(4);
    EXPECT_FALSE(f.bank.mnuChannelChecked[4]);
    EXPECT_EQ(m.card.values(), (std::vector<int>{0, 16, 0}));
    f.trayMenuChosen(8);  // a separator
    f.trayMenuChosen(99);
    EXPECT_FALSE(f.visible);
    f.trayMenuChosen(9);  // "Öffnen"
    EXPECT_TRUE(f.visible);

    m.shellRestarted();
    EXPECT_FALSE(f.visible) << "a shell restart hides the window again";
    // One notification from the start, then a delete and an add: the icon is registered anew with
    // the same tip, and the window is taken off the task list a second time.
    ASSERT_EQ(m.shell.notifications.size(), 3u);
    EXPECT_EQ(m.shell.notifications[1].message, kNimDelete);
    EXPECT_EQ(m.shell.notifications[2].message, kNimAdd);
    EXPECT_EQ(m.shell.notifications[2].data.szTip, m.shell.notifications[0].data.szTip);
    EXPECT_EQ(m.shell.hiddenFromTaskList, 2);
}

std::string tipOf(const TrayIconData& data) {
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), '\0');
    return cp1252ToUtf8(std::string(data.szTip.begin(), end));
}

// The simulated card taken for want of a port, or no write that reached a port, switches nothing:
// the icon keeps a mark and its tip and the window's title say so for as long as it lasts; the
// card itself and the simulated card asked for are no news.
TEST(Tray, TheMarkTheTipAndTheTitleSayWhenTheRelaysAreNotSwitched) {
    using Kind = CardWay::Kind;
    struct Case {
        CardWay way;
        bool driven;
        const char* caption;
    };
    const Case cases[] = {
        {{Kind::Hardware, 0x378, "/dev/parport0"}, true, "Kanalwerk"},
        {{Kind::SimulatedAsked, 0x378, ""}, true, "Kanalwerk"},
        {{Kind::SimulatedNoPort, 0x378, "Kein Parallelport an 0378 erreichbar"},
         false,
         "Kanalwerk – Relais nicht geschaltet (kein Parallelport)"},
        {{}, false, "Kanalwerk – Relais nicht geschaltet (keine gültige Portadresse)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        sim::SimMachine m;
        m.card.way = c.way;
        MainForm& f = *m.startMain("")->form;
        EXPECT_EQ(relaysDriven(f.cardWay), c.driven);
        EXPECT_EQ(f.caption(), c.driven ? "Kanalwerk" : "Kanalwerk ohne Karte")
            << "the title says it in a word, the tip has the reason";
        ASSERT_EQ(m.shell.notifications.size(), 1u);
        const TrayIconData added = m.shell.notifications[0].data;  // a copy: the list grows
        EXPECT_EQ(m.shell.notifications[0].message, kNimAdd);
        EXPECT_EQ(added.hIcon, c.driven ? 0x12u : 0x13u) << "the icon, or the one with the mark";
        EXPECT_EQ(tipOf(added), c.caption) << "whole, not cut";
        // Clicks change nothing of it; a shell restart adds it as it was.
        f.channelClicked(0);
        f.channelClicked(0);
        m.shellRestarted();
        ASSERT_EQ(m.shell.notifications.size(), 3u);
        EXPECT_EQ(m.shell.notifications[2].data.hIcon, added.hIcon);
        EXPECT_EQ(tipOf(m.shell.notifications[2].data), c.caption);
        // The way found later (a port typed that the card has) takes the mark away at once.
        if (c.driven) continue;
        m.card.way = {Kind::Hardware, 0x378, "/dev/parport0"};
        f.channelClicked(1);
        ASSERT_EQ(m.shell.notifications.size(), 4u);
        EXPECT_EQ(m.shell.notifications[3].message, kNimModify);
        EXPECT_EQ(m.shell.notifications[3].data.hIcon, 0x12u);
        EXPECT_EQ(tipOf(m.shell.notifications[3].data), "Kanalwerk");
        EXPECT_EQ(f.caption(), "Kanalwerk");
        // And a way lost again brings it back; after the shutdown nothing is sent.
        m.card.way = c.way;
        f.channelClicked(1);
        ASSERT_EQ(m.shell.notifications.size(), 5u);
        EXPECT_EQ(m.shell.notifications[4].data.hIcon, 0x13u);
        f.unload();
        const std::size_t atEnd = m.shell.notifications.size();
        m.card.way = {Kind::Hardware, 0x378, ""};
        f.bank.WritePort();
        EXPECT_EQ(m.shell.notifications.size(), atEnd);
    }
}

// What lasts keeps the mark until it ends: the relays not switched, and no standby that reaches
// the program. The tip names every notice and the channels the card has on, by their names in
// the menu; the record keeps what its 63 characters hold, and a click that leaves the record as
// it was sends the icon nothing.
TEST(Tray, TheTipNamesTheChannelsOnAndWhatLasts) {
    using Kind = CardWay::Kind;
    const CardWay card{Kind::SimulatedAsked, 0x378, ""};
    const CardWay noPort{Kind::SimulatedNoPort, 0x378, "kein Port"};
    struct Case {
        const char* what;
        CardWay way;
        bool standby;
        const char* arguments;
        bool marked;
        const char* record;
        const char* tip;
        const char* title;
    };
    const Case cases[] = {
        {"all off", card, true, "", false, "Kanalwerk", "Kanalwerk", "Kanalwerk"},
        {"two on, one named", card, true, "-state:5", false, "Kanalwerk",
         "Kanalwerk\nAn: Pumpe_1, Kanal 3", "Kanalwerk"},
        {"no standby", card, false, "-state:1", true,
         "Kanalwerk – Relais nach Standby nicht wiederhergestellt",
         "Kanalwerk – Relais nach Standby nicht wiederhergestellt\nAn: Pumpe_1",
         "Kanalwerk ohne Ruhewacht"},
        {"no port and no standby", noPort, false, "", true,
         "Kanalwerk – Relais nicht geschaltet (kein Parallelport)",
         "Kanalwerk – Relais nicht geschaltet (kein Parallelport)\nRelais nach Standby nicht "
         "wiederhergestellt",
         "Kanalwerk ohne Karte und Ruhewacht"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimMachine m;
        m.card.way = c.way;
        m.profile.writeString(m.settingsFile(), "Captions", "Chn_0", "Pumpe_1");
        MainForm& f = *m.startMain(c.arguments)->form;
        f.standbyHandled = c.standby;
        const TrayIconData& now = m.shell.notifications.back().data;
        EXPECT_EQ(now.hIcon, c.marked ? 0x13u : 0x12u);
        EXPECT_EQ(tipOf(now), c.record);
        EXPECT_EQ(f.trayTip.get(), c.tip);
        EXPECT_EQ(f.caption(), c.title);
        const std::size_t sent = m.shell.notifications.size();
        f.channelClicked(7);
        EXPECT_NE(f.trayTip.get().find("Kanal 8"), std::string::npos) << f.trayTip.get();
        f.channelClicked(7);
        EXPECT_EQ(f.trayTip.get(), c.tip) << "off again";
        EXPECT_EQ(m.shell.notifications.size(), sent) << "the record did not change";
        // What ends takes the mark away at once.
        f.standbyHandled = true;
        EXPECT_EQ(m.shell.notifications.back().data.hIcon, relaysDriven(c.way) ? 0x12u : 0x13u);
        EXPECT_EQ(f.caption(), relaysDriven(c.way) ? "Kanalwerk" : "Kanalwerk ohne Karte");
    }
    // A typed byte switches relays without their buttons: the tip says what the card has.
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    f.outputEdited("&H82");
    EXPECT_EQ(f.trayTip.get(), "Kanalwerk\nAn: Kanal 2, Kanal 8");
    // A name another program wrote cannot make the tip a screenful.
    f.nameFocused(1);
    f.nameEdited(1, std::string(5000, 'x') + "\x1b[2J");
    EXPECT_NE(f.trayTip.get().find("An: xxxx"), std::string::npos) << f.trayTip.get();
    EXPECT_LT(f.trayTip.get().size(), 200u);
    EXPECT_EQ(f.trayTip.get().find('\x1b'), std::string::npos);
}

// The word is found in whatever case and within a longer argument. It keeps the window in sight,
// yet the window still leaves the task list at the start and at the restart, hence 2.
TEST(Tray, NoHideInAnyCaseKeepsTheWindowAcrossAShellRestart) {
    for (const char* args : {"NOHIDE", "nohide", "-x:NoHideMe"}) {
        sim::SimMachine m;
        MainForm& f = *m.startMain(args)->form;
        EXPECT_TRUE(f.visible) << args;
        m.shellRestarted();
        EXPECT_TRUE(f.visible) << args;
        EXPECT_EQ(m.shell.hiddenFromTaskList, 2);
    }
}

TEST(Tray, MinimisingHidesTheWindowAndItComesBackNormal) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("NOHIDE")->form;
    f.resized(WindowState::Minimized);
    EXPECT_FALSE(f.visible);
    // Reset to normal while hidden, or opening it from the tray would bring it back minimised.
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
    f.trayCallback(kWmRButtonDblClk);
    EXPECT_TRUE(f.visible);
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
}

TEST(Tray, WithoutANotificationAreaTheWindowStaysReachable) {
    sim::SimMachine m;
    sim::MachineProcess process(m);
    sim::SimInstance instance;
    sim::SimReport report;
    MainForm f(
        {m.card, m.clock, m.profile, process, instance, m.shell, m.pictures, m.dialog, report},
        {{m.folder(), "kanalwerk", ""}, kLinuxNaming, {}, /*trayAvailable=*/false});
    f.load();
    EXPECT_TRUE(f.visible);
    EXPECT_EQ(m.shell.hiddenFromTaskList, 0) << "the task bar is the way back";

    // Minimised the ordinary way, where the task bar finds it.
    f.resized(WindowState::Minimized);
    EXPECT_TRUE(f.visible);
    EXPECT_EQ(f.windowState.get(), WindowState::Minimized);
    f.resized(WindowState::Normal);  // the task bar restored it
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
    f.resized(WindowState::Minimized);
    f.trayMenuChosen(9);  // "Öffnen"
    EXPECT_EQ(f.windowState.get(), WindowState::Normal);
    EXPECT_TRUE(f.visible);

    // A notification area that comes later takes the window as on any shell restart.
    f.setTrayAvailable(true);
    f.hookMessage(f.TaskbarRestartMSG, 0);
    EXPECT_FALSE(f.visible);
    // The first removal from the task list: while no notification area existed the window had to
    // stay there.
    EXPECT_EQ(m.shell.hiddenFromTaskList, 1);
    f.trayCallback(kWmLButtonDblClk);
    f.resized(WindowState::Minimized);
    EXPECT_FALSE(f.visible);
}

// The notification area going while the program runs: the icon was the way back to a hidden
// window, so the window comes into sight; a shown one is left as it is.
TEST(Tray, ANotificationAreaThatGoesLeavesTheWindowReachable) {
    struct Case {
        const char* what;
        std::function<void(MainForm&)> before;
        bool visibleAfter;
        WindowState stateAfter;
    };
    const std::vector<Case> cases = {
        {"hidden in the tray", [](MainForm&) {}, true, WindowState::Normal},
        {"minimised into the tray",
         [](MainForm& f) {
             f.trayCallback(kWmLButtonDblClk);
             f.resized(WindowState::Minimized);
         },
         true, WindowState::Normal},
        {"open", [](MainForm& f) { f.trayCallback(kWmLButtonDblClk); }, true, WindowState::Normal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        c.before(f);
        // Counted after the preparation, so the start-up's own writes stay out of the comparison.
        const std::size_t writes = m.card.writes().size();
        f.setTrayAvailable(false);
        EXPECT_EQ(f.visible.get(), c.visibleAfter);
        EXPECT_EQ(f.windowState.get(), c.stateAfter);
        // From now on a minimise is the ordinary one, and a second going changes nothing.
        f.resized(WindowState::Minimized);
        EXPECT_TRUE(f.visible);
        EXPECT_EQ(f.windowState.get(), WindowState::Minimized);
        f.setTrayAvailable(false);
        EXPECT_EQ(f.windowState.get(), WindowState::Minimized);
        // Back, the tray takes the window as after any shell restart.
        f.setTrayAvailable(true);
        f.hookMessage(f.TaskbarRestartMSG, 0);
        EXPECT_FALSE(f.visible);
        f.trayCallback(kWmLButtonDblClk);
        f.resized(WindowState::Minimized);
        EXPECT_FALSE(f.visible) << "minimise hides into the tray again";
        EXPECT_EQ(m.card.writes().size(), writes) << "no relay switched";
    }
}

TEST(Tray, ATrayGoingAfterTheShutdownShowsNothing) {
    sim::SimMachine m;
    MainForm& f = *m.startMain("")->form;
    // The loss of the tray would otherwise show a hidden window; after unload the form has ended
    // and must not reappear.
    f.unload();
    f.setTrayAvailable(false);
    EXPECT_FALSE(f.visible);
}

// A panel that comes up in the start-up's pause is asked for after it, so the window starts
// in its tray; without the question the pause changes nothing.
TEST(Tray, ThePauseAsksForTheTrayAgain) {
    struct Case {
        const char* args;
        bool asked;
        bool visible;
    };
    // The form starts without a tray, and trayCheck reports one when asked. With "-wait" it is
    // asked once and the window hides; without the pause nobody asks and the window stays in
    // sight; with NOHIDE added it is asked but the window stays visible, though it leaves the task
    // list.
    for (const Case& c :
         {Case{"-wait", true, false}, Case{"", false, true}, Case{"-wait NOHIDE", true, true}}) {
        SCOPED_TRACE(c.args);
        sim::SimMachine m;
        sim::MachineProcess process(m);
        sim::SimInstance instance;
        sim::SimReport report;
        int asked = 0;
        MainEnvironment env{{m.folder(), "kanalwerk", c.args}, kLinuxNaming, {}, false};
        env.trayCheck = [&asked] {
            ++asked;
            return true;
        };
        MainForm f(
            {m.card, m.clock, m.profile, process, instance, m.shell, m.pictures, m.dialog, report},
            env);
        f.load();
        EXPECT_EQ(asked, c.asked ? 1 : 0);
        EXPECT_EQ(f.visible.get(), c.visible);
        EXPECT_EQ(m.shell.hiddenFromTaskList, c.asked ? 1 : 0);
    }
}

// After the shutdown the process is ending: whatever a front end still forwards must neither
// switch a relay nor change what the settings file got, nor reach the shell.
TEST(Shutdown, EveryInputAfterItIsIgnored) {
    struct Input {
        const char* name;
        std::function<void(MainForm&)> send;
    };
    const Input inputs[] = {
        {"chkChannel click", [](MainForm& f) { f.channelClicked(2); }},
        {"cmdAllOn", [](MainForm& f) { f.allOnClicked(); }},
        {"cmdAllOff", [](MainForm& f) { f.allOffClicked(); }},
        {"txtOutput edit", [](MainForm& f) { f.outputEdited("255"); }},
        {"txtPort edit", [](MainForm& f) { f.portEdited("278"); }},
        {"txtName edit", [](MainForm& f) { f.nameEdited(1, "Pumpe"); }},
        {"txtName focus", [](MainForm& f) { f.nameFocused(1); }},
        {"txtName blur", [](MainForm& f) { f.nameBlurred(0); }},
        {"chkBlink click", [](MainForm& f) { f.clicked(ControlId::chkBlink, 3); }},
        {"chkBlink1 click", [](MainForm& f) { f.clicked(ControlId::chkBlink1, 0); }},
        {"sldSpeed scroll", [](MainForm& f) { f.scrolled(ControlId::sldSpeed, 5000); }},
        {"sldSpeed1 scroll", [](MainForm& f) { f.scrolled(ControlId::sldSpeed1, 30000); }},
        {"chkChannel focus", [](MainForm& f) { f.channelFocused(4); }},
        {"background click", [](MainForm& f) { f.backgroundClicked(); }},
        {"cmdSetDefault", [](MainForm& f) { f.setDefaultClicked(); }},
        {"cmdChangeSymbol", [](MainForm& f) { f.changeSymbolClicked(); }},
        {"cmdDeleteSymbol", [](MainForm& f) { f.deleteSymbolClicked(); }},
        {"tray double click", [](MainForm& f) { f.trayCallback(kWmLButtonDblClk); }},
        {"tray right button", [](MainForm& f) { f.trayCallback(kWmRButtonDown); }},
        {"tray menu channel", [](MainForm& f) { f.trayMenuChosen(5); }},
        {"tray menu open", [](MainForm& f) { f.trayMenuChosen(9); }},
        {"tray menu end", [](MainForm& f) { f.trayMenuChosen(11); }},
        {"suspend", [](MainForm& f) { f.hookMessage(kWmPowerBroadcast, kPbtApmSuspend); }},
        {"shell restart", [](MainForm& f) { f.hookMessage(f.TaskbarRestartMSG, 0); }},
        {"minimise", [](MainForm& f) { f.resized(WindowState::Minimized); }},
        {"window closed again", [](MainForm& f) { f.unload(); }},
    };
    // Everything an input could change, as one comparable text.
    const auto state = [](sim::SimMachine& m, MainForm& f) {
        std::string s = f.bank.txtOutput.get() + "|" + f.bank.txtPort.get() + "|";
        for (int i = 0; i < kChannels; ++i) {
            s += std::to_string(f.bank.chkChannel[i].get()) +
                 std::to_string(f.blink.group1.member[i].get()) +
                 std::to_string(f.blink.group2.member[i].get()) + f.txtName[i].text.get() +
                 (f.txtName[i].readOnly ? "r" : "w") + f.face[i].tag.get() + "|";
        }
        s += std::to_string(f.blink.group1.speed.position()) + "|" +
             std::to_string(f.blink.group2.speed.position()) + "|" + std::to_string(f.LastFocus) +
             (f.visible ? "v" : "h") + "|" + std::to_string(m.card.writes().size()) + "|" +
             std::to_string(m.shell.notifications.size()) + std::to_string(m.shell.menuPopUps) +
             std::to_string(m.dialog.opened.size()) + std::to_string(m.started.size()) + "|" +
             readFile(m.settingsFile());
        return s;
    };
    for (const auto& input : inputs) {
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        f.channelClicked(0);
        f.channelFocused(2);
        f.nameFocused(0);
        f.unload();
        ASSERT_TRUE(f.ended());
        const std::string before = state(m, f);
        input.send(f);
        EXPECT_EQ(state(m, f), before) << input.name;
    }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// The hook passes on only what msgSubcls lists, and a wParam as a whole 32-bit value.
TEST(Hook, OnlyListedMessagesWithA32BitWParamReachTheForm) {
    struct Case {
        const char* name;
        std::uint32_t message;
        std::uintptr_t wParam;
        bool handsOff;
    };
    const Case cases[] = {
        {"suspend", kWmPowerBroadcast, kPbtApmSuspend, true},
        {"suspend beyond 32 bits", kWmPowerBroadcast,
         static_cast<std::uintptr_t>((std::uint64_t{1} << 32) | kPbtApmSuspend), false},
        {"another message with the suspend value", kWmPowerBroadcast + 1, kPbtApmSuspend, false},
    };
    for (const Case& c : cases) {
        sim::SimMachine m;
        MainForm& f = *m.startMain("")->form;
        f.hookMessage(c.message, c.wParam);
        m.settle();  // the companion comes up and says it listens
        EXPECT_EQ(m.runningMain() == nullptr, c.handsOff) << c.name;
    }
}

// Suspends and resumes that came while the start-up ran (the pause of -wait) are judged
// together at its end: a suspend whose resume waits behind it is over and hands nothing off.
TEST(Hook, ASuspendWhoseResumeCameDuringTheStartUpIsDropped) {
    struct Case {
        std::vector<std::uint32_t> waiting;
        bool handsOff;
    };
    // By the expected results 4 and 5 are suspends, 6, 7 and 8 end the suspends before them, and
    // 18 ends nothing. In {4, 7, 4} the 7 cancels the first 4 and the last one stands, so the
    // program hands off; in {4, 4, 7} one resume ends both.
    const Case cases[] = {
        {{4, 7}, false},   {{5, 8}, false}, {{4, 6}, false},    {{4, 4, 7}, false},
        {{4, 7, 4}, true}, {{7, 4}, true},  {{4}, true},        {{5}, true},
        {{4, 18}, true},   {{4, 5}, true},  {{6, 7, 8}, false}, {{}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.waiting));
        sim::SimMachine m;
        m.powerDuringStart = c.waiting;
        m.startMain("-wait -state:5");
        // The start-up writes its byte either way, once.
        EXPECT_EQ(m.card.values(), (std::vector<int>{1, 5, 5}));
        std::vector<std::string> companions;
        for (const auto& line : m.started)
            if (line.find("ruhewacht") != std::string::npos) companions.push_back(line);
        if (c.handsOff) {
            EXPECT_EQ(m.runningMain(), nullptr);
            ASSERT_EQ(m.waitingCompanions().size(), 1u) << "one companion for the one handoff";
            EXPECT_EQ(companions.size(), 1u);
            // The state comes first and the program's own arguments follow unchanged: "-state:5"
            // and then "-wait -state:5".
            EXPECT_NE(companions[0].find("-state:5 -wait -state:5"), std::string::npos)
                << companions[0];
        } else {
            EXPECT_NE(m.runningMain(), nullptr) << "Kanalwerk keeps running";
            EXPECT_TRUE(companions.empty());
            // Still listening: the next suspend hands off as ever.
            m.suspend();
            EXPECT_EQ(m.runningMain(), nullptr);
            EXPECT_EQ(m.waitingCompanions().size(), 1u);
        }
    }
}

}  // namespace
}  // namespace kw
