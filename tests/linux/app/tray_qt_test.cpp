// The tray icon and its menu: what the menu holds and shows, what a choice and each kind of
// activation does, for both ways Qt shows the icon.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "front_end_rig.hpp"

// Drives the tray icon and its menu through FrontEndRig, which joins the form, its window, the
// TrayQt shell, a recording port and a process flag. Tests trigger menu actions or emit the icon's
// signals, then look at the port values, the window and the menu. The two backends differ in what
// a click means and in who shows the menu, so several tests run for both; declaring the metatype
// lets data tables carry TrayBackend as a column. The last test swaps the rig's shell for a TrayQt
// whose tray appears only later.
Q_DECLARE_METATYPE(kw::TrayBackend)

namespace kw::test {

class TrayTest : public QObject {
    Q_OBJECT

private slots:
    void theMenuHoldsTheTrayItems();
    void aChannelItemSwitchesItsChannelWithACheckMark();
    void onlyAChannelThatIsOnShowsAMark();
    void aChannelItemIsNamedAfterItsChannel();
    void underscoresOfANameReachWhoeverDrawsTheMenu();
    void activations_data();
    void activations();
    void theIconCarriesTheCaptionAsTip();
    void aMarkAndTheTipSayWhileTheRelaysAreNotSwitched();
    void openAndEnd();
    void aShellRestartAddsTheIconAgainAndHides();
    void registeredMessagesAreStablePerName();
    void theIconIsMadeByTheFirstAddThatFindsATray_data();
    void theIconIsMadeByTheFirstAddThatFindsATray();
};

void TrayTest::theMenuHoldsTheTrayItems() {
    FrontEndRig rig;
    const QList<QAction*> shown = rig.shell.menu().actions();
    QCOMPARE(shown.size(), qsizetype(kTrayMenu.size()));
    // One index serves kTrayMenu, the menu's actions and shell.action: 0 to 7 are the channels, 8
    // and 10 the separators, 9 opens the window and 11 ends the program.
    for (std::size_t i = 0; i < kTrayMenu.size(); ++i) {
        QAction* a = rig.shell.action(i);
        QCOMPARE(shown[qsizetype(i)], a);
        QCOMPARE(a->isSeparator(), i == 8 || i == 10);
        QVERIFY2(!a->isChecked(), "every channel starts off");
    }
    QCOMPARE(rig.shell.action(0)->text(), QStringLiteral("Kanal 1"));
    QCOMPARE(rig.shell.action(7)->text(), QStringLiteral("Kanal 8"));
    QCOMPARE(rig.shell.action(9)->text(), QString::fromUtf8("\xC3\x96"
                                                            "ffnen"));
    QCOMPARE(rig.shell.action(11)->text(), QStringLiteral("Ende"));
    // One past the last entry gives null.
    QVERIFY(!rig.shell.action(12));
}

void TrayTest::aChannelItemSwitchesItsChannelWithACheckMark() {
    FrontEndRig rig;
    rig.port.clear();
    QAction* three = rig.shell.action(2);
    QVERIFY(!three->isChecked());
    three->trigger();
    QCOMPARE(rig.port.values(), std::vector<int>{4});
    QVERIFY(three->isChecked());
    QVERIFY(rig.control<QPushButton>(ControlId::chkChannel, 2)->isChecked());
    three->trigger();
    QCOMPARE(rig.port.values(), (std::vector<int>{4, 0}));
    QVERIFY(!three->isChecked());
    QVERIFY2(!three->isCheckable(), "Qt would draw an empty box for an unchecked entry");
    // The mark follows the channel whoever switches it.
    QTest::mouseClick(rig.control<QPushButton>(ControlId::chkChannel, 5), Qt::LeftButton);
    QVERIFY(rig.shell.action(5)->isChecked());
}

void TrayTest::onlyAChannelThatIsOnShowsAMark() {
    FrontEndRig rig;
    rig.shell.action(1)->trigger();
    QMenu& menu = rig.shell.menu();
    // The menu is never shown, so style and size are settled by hand; the row positions and the
    // picture depend on them.
    menu.ensurePolished();
    menu.adjustSize();
    const QImage picture = menu.grab().toImage();
    // The strip left of the text, where a check box or mark would be drawn.
    auto marks = [&](int item) {
        const QRect row = menu.actionGeometry(rig.shell.action(std::size_t(item)));
        const QRect strip(row.left() + 2, row.top() + 2, row.height() - 4, row.height() - 4);
        const QRgb ground = picture.pixel(strip.topLeft());
        int drawn = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                drawn += picture.pixel(x, y) != ground;
        return drawn;
    };
    QVERIFY2(marks(1) > 0, "channel 2 is on: its mark shows");
    // Both neighbours of the channel that is on, and the last channel.
    for (int item : {0, 2, 7})
        QVERIFY2(marks(item) == 0, qPrintable(QString::number(item)));
}

void TrayTest::aChannelItemIsNamedAfterItsChannel() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 3);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, "Pumpe & Co");
    QCOMPARE(rig.shell.action(3)->text(), QStringLiteral("Pumpe & Co an/aus"));
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(rig.shell.action(3)->text(), QStringLiteral("Kanal 4 an/aus"));
}

void TrayTest::underscoresOfANameReachWhoeverDrawsTheMenu() {
    // A StatusNotifier host takes a single "_" for the mark of the access key and shows "__" as
    // one; Qt's own menu shows the text as it is.
    for (TrayBackend backend : {TrayBackend::XEmbed, TrayBackend::StatusNotifier}) {
        FrontEndRig rig({.trayAvailable = true,
                         .backend = backend,
                         .settings = "[Captions]\r\nChn_0=Pumpe_1\r\nChn_1=P & _Q\r\n"});
        const bool host = backend == TrayBackend::StatusNotifier;
        QCOMPARE(rig.shell.action(0)->text(),
                 host ? QStringLiteral("Pumpe__1 an/aus") : QStringLiteral("Pumpe_1 an/aus"));
        // "&" is the mark in both; Qt hands it to the host as an "_".
        QCOMPARE(rig.shell.action(1)->text(),
                 host ? QStringLiteral("P & __Q an/aus") : QStringLiteral("P & _Q an/aus"));
        // A name typed now goes the same way.
        rig.form.nameEdited(2, "a_b");
        QCOMPARE(rig.shell.action(2)->text(),
                 host ? QStringLiteral("a__b an/aus") : QStringLiteral("a_b an/aus"));
        // A host that cannot draw a menu has Qt's own opened instead, for as long as it is open.
        rig.form.trayCallback(kWmRButtonDown);
        QVERIFY(rig.shell.menu().isVisible());
        QCOMPARE(rig.shell.action(0)->text(), QStringLiteral("Pumpe_1 an/aus"));
        rig.shell.menu().hide();
        QCOMPARE(rig.shell.action(0)->text(),
                 host ? QStringLiteral("Pumpe__1 an/aus") : QStringLiteral("Pumpe_1 an/aus"));
    }
}

void TrayTest::activations_data() {
    QTest::addColumn<TrayBackend>("backend");
    QTest::addColumn<QSystemTrayIcon::ActivationReason>("reason");
    QTest::addColumn<bool>("opensWindow");
    QTest::addColumn<bool>("opensMenu");
    using R = QSystemTrayIcon;
    const auto x = TrayBackend::XEmbed;
    const auto sni = TrayBackend::StatusNotifier;
    QTest::newRow("XEmbed double click") << x << R::DoubleClick << true << false;
    // The same reason as in the SNI activate row, with the opposite result: in the XEmbed area a
    // plain click does nothing, while a StatusNotifier host sends its activation as Trigger.
    QTest::newRow("XEmbed single click") << x << R::Trigger << false << false;
    QTest::newRow("XEmbed right press") << x << R::Context << false << true;
    QTest::newRow("XEmbed middle click") << x << R::MiddleClick << false << false;
    QTest::newRow("SNI activate") << sni << R::Trigger << true << false;
    QTest::newRow("SNI double click") << sni << R::DoubleClick << true << false;
    QTest::newRow("SNI context request") << sni << R::Context << false << true;
    QTest::newRow("SNI middle click") << sni << R::MiddleClick << false << false;
}

void TrayTest::activations() {
    QFETCH(TrayBackend, backend);
    QFETCH(QSystemTrayIcon::ActivationReason, reason);
    QFETCH(bool, opensWindow);
    QFETCH(bool, opensMenu);
    FrontEndRig rig({.arguments = "", .trayAvailable = true, .backend = backend});
    // The window has to start hidden, or the check after the activation would prove nothing.
    QVERIFY(!rig.window.isVisible());
    rig.port.clear();
    // Emitting the signal by hand takes the place of a desktop, so both backends can be tested on
    // any machine.
    emit rig.shell.icon().activated(reason);
    QCOMPARE(rig.window.isVisible(), opensWindow);
    QCOMPARE(rig.shell.menu().isVisible(), opensMenu);
    QVERIFY2(rig.port.writes().empty(), "no activation switches a channel");
    // Rows that opened the menu must not leave the popup open for the next one.
    rig.shell.menu().hide();
}

void TrayTest::theIconCarriesTheCaptionAsTip() {
    for (TrayBackend backend : {TrayBackend::XEmbed, TrayBackend::StatusNotifier}) {
        FrontEndRig rig({.arguments = "", .trayAvailable = true, .backend = backend});
        QVERIFY(rig.shell.icon().isVisible());
        QCOMPARE(rig.shell.icon().toolTip(), QStringLiteral("Kanalwerk"));
        QVERIFY(!rig.shell.icon().icon().isNull());
        // Only a StatusNotifier host draws the menu; in the XEmbed area the model opens it.
        QCOMPARE(rig.shell.icon().contextMenu(),
                 backend == TrayBackend::StatusNotifier ? &rig.shell.menu() : nullptr);
    }
}

void TrayTest::aMarkAndTheTipSayWhileTheRelaysAreNotSwitched() {
    const auto image = [](const QIcon& icon) { return icon.pixmap(16).toImage(); };
    const QString notice = QString::fromUtf8(
        "Kanalwerk \xE2\x80\x93 Relais nicht geschaltet "
        "(kein Parallelport)");
    for (TrayBackend backend : {TrayBackend::XEmbed, TrayBackend::StatusNotifier}) {
        FrontEndRig rig({.arguments = "NOHIDE",
                         .trayAvailable = true,
                         .backend = backend,
                         .way = {CardWay::Kind::SimulatedNoPort, 0x378, "kein Port"}});
        QCOMPARE(rig.shell.icon().toolTip(), notice);
        QCOMPARE(rig.window.windowTitle(), QString::fromUtf8("Kanalwerk ohne Karte"));
        QCOMPARE(image(rig.shell.icon().icon()), image(kanalwerkIconMarked()));
        QVERIFY(image(kanalwerkIconMarked()) != image(kanalwerkIcon()));
        // A port found later: the mark goes, at once.
        rig.port.way = {CardWay::Kind::Hardware, 0x278, "/dev/parport0"};
        rig.form.channelClicked(0);
        QCOMPARE(rig.shell.icon().toolTip(), QStringLiteral("Kanalwerk\nAn: Kanal 1"));
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Kanalwerk"));
        QCOMPARE(image(rig.shell.icon().icon()), image(kanalwerkIcon()));
        // No standby reaches the program (logind gone): the mark and a word in the title again,
        // for as long as it lasts; a name typed shows in the tip at once.
        rig.form.standbyHandled = false;
        rig.form.nameEdited(0, "Pumpe_1");
        QCOMPARE(image(rig.shell.icon().icon()), image(kanalwerkIconMarked()));
        QCOMPARE(rig.shell.icon().toolTip(),
                 QString::fromUtf8("Kanalwerk \xE2\x80\x93 Relais nach Standby nicht "
                                   "wiederhergestellt\nAn: Pumpe_1"));
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Kanalwerk ohne Ruhewacht"));
        rig.form.standbyHandled = true;
        QCOMPARE(image(rig.shell.icon().icon()), image(kanalwerkIcon()));
        QCOMPARE(rig.window.windowTitle(), QStringLiteral("Kanalwerk"));
    }
}

void TrayTest::openAndEnd() {
    FrontEndRig rig({.arguments = "", .trayAvailable = true});
    rig.shell.action(9)->trigger();
    QVERIFY(rig.window.isVisible());
    QVERIFY(!rig.process.ended);
    rig.shell.action(11)->trigger();
    // Ending shows only as a flag in the rig, so the checks on the icon and the settings can still
    // run.
    QVERIFY(rig.process.ended);
    QVERIFY(!rig.shell.icon().isVisible());
    // The settings text is read after the end, so ending through the menu has to have saved it.
    QVERIFY(rig.settingsText().contains("[General]"));
}

void TrayTest::aShellRestartAddsTheIconAgainAndHides() {
    FrontEndRig rig({.arguments = "", .trayAvailable = true});
    // Opens the window first, so that the hiding done by the restart message can be seen.
    rig.form.trayCallback(kWmLButtonDblClk);
    QVERIFY(rig.window.isVisible());
    rig.form.hookMessage(rig.form.TaskbarRestartMSG, 0);
    QVERIFY(!rig.window.isVisible());
    QVERIFY(rig.shell.icon().isVisible());
    QCOMPARE(rig.shell.icon().toolTip(), QStringLiteral("Kanalwerk"));
}

void TrayTest::registeredMessagesAreStablePerName() {
    TrayQt shell(TrayBackend::XEmbed);
    const std::uint32_t taskbar = shell.registerWindowMessage("TaskbarCreated");
    const std::uint32_t other = shell.registerWindowMessage("Anderes");
    // The range that Windows keeps for registered messages, away from the fixed message numbers.
    QVERIFY(taskbar >= 0xC000 && taskbar <= 0xFFFF);
    QVERIFY(other >= 0xC000 && other <= 0xFFFF);
    QVERIFY(taskbar != other);
    QVERIFY2(taskbar != kWmPowerBroadcast, "the restart must not pass for a power message");
    // Asking again for a name must return the number given before; a caller compares incoming
    // messages with the number it stored.
    QCOMPARE(shell.registerWindowMessage("TaskbarCreated"), taskbar);
}

// Says which trays are there when the icon is added and which kind it must become.
void TrayTest::theIconIsMadeByTheFirstAddThatFindsATray_data() {
    QTest::addColumn<bool>("statusNotifier");
    QTest::addColumn<bool>("xembed");
    QTest::addColumn<TrayBackend>("made");
    QTest::newRow("a StatusNotifier host") << true << false << TrayBackend::StatusNotifier;
    QTest::newRow("an XEmbed area") << false << true << TrayBackend::XEmbed;
    // As Qt chooses: the host on the bus first.
    QTest::newRow("both") << true << true << TrayBackend::StatusNotifier;
}

void TrayTest::theIconIsMadeByTheFirstAddThatFindsATray() {
    QFETCH(bool, statusNotifier);
    QFETCH(bool, xembed);
    QFETCH(TrayBackend, made);
    FrontEndRig rig({.arguments = "", .trayAvailable = false});
    bool sni = false;
    bool area = false;
    TrayQt late(TrayHosts{[&sni] { return sni; }, [&area] { return area; }});
    late.attach(rig.form, rig.window);
    QVERIFY(!late.trayAvailable());
    // No tray: no icon, so that Qt has not settled on a kind when one comes.
    QVERIFY(!late.notifyIcon(kNimAdd, rig.form.trayIconData));
    QVERIFY(!late.shownIcon());
    QVERIFY(late.notifyIcon(kNimDelete, rig.form.trayIconData));
    QVERIFY(late.serves(TrayBackend::XEmbed) && late.serves(TrayBackend::StatusNotifier));

    sni = statusNotifier;
    area = xembed;
    QVERIFY(late.trayAvailable());
    QVERIFY(late.notifyIcon(kNimAdd, rig.form.trayIconData));
    QVERIFY(late.shownIcon() && late.icon().isVisible());
    QCOMPARE(late.icon().toolTip(), QStringLiteral("Kanalwerk"));
    const TrayBackend other =
        made == TrayBackend::XEmbed ? TrayBackend::StatusNotifier : TrayBackend::XEmbed;
    QVERIFY(late.serves(made) && !late.serves(other));
    // Made late, it is wired as one made at once: the host's menu, the host's activation.
    QCOMPARE(late.icon().contextMenu(),
             made == TrayBackend::StatusNotifier ? &late.menu() : nullptr);
    // A host is told a mark's state, never that the mark went: an entry that is off stays a
    // check mark entry there, so that the host drops its tick. Qt's own menu shows no box.
    const bool told = made == TrayBackend::StatusNotifier;
    QAction* two = late.action(1);
    QCOMPARE(two->isCheckable(), told);
    two->trigger();
    QVERIFY(two->isCheckable() && two->isChecked());
    two->trigger();
    QCOMPARE(two->isCheckable(), told);
    QVERIFY(!two->isChecked());
    rig.form.visible = false;
    QVERIFY(!rig.window.isVisible());
    emit late.icon().activated(made == TrayBackend::StatusNotifier ? QSystemTrayIcon::Trigger
                                                                   : QSystemTrayIcon::DoubleClick);
    QVERIFY(rig.window.isVisible());
    // From now on only a tray of its own kind makes it available.
    sni = made != TrayBackend::StatusNotifier;
    area = made != TrayBackend::XEmbed;
    QVERIFY(!late.trayAvailable());
    sni = area = true;
    QVERIFY(late.trayAvailable());
}

}  // namespace kw::test

QTEST_MAIN(kw::test::TrayTest)
#include "tray_qt_test.moc"
