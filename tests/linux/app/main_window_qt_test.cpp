// The window on the offscreen platform: where the controls stand, what they show, and what the
// user's clicks, keys and focus changes do to the model and the card.
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

#include "front_end_rig.hpp"
#include "main/ui/layout.hpp"

namespace kw::test {

class MainWindowTest : public QObject {
    Q_OBJECT

private slots:
    void controlsStandWhereTheTablePutsThem_data();
    void controlsStandWhereTheTablePutsThem();
    void aFixedFrameWithTheGermanTexts();
    void theFirstChannelButtonHasTheFirstFocus();
    void theTabKeyFollowsTheFocusOrder();
    void aClickSwitchesItsChannelAndTheCardFollows();
    void theEnterKeysPressAFocusedButton_data();
    void theEnterKeysPressAFocusedButton();
    void typingIntoTheOutputWritesEachNumber_data();
    void typingIntoTheOutputWritesEachNumber();
    void theSwitchAllButtonsWriteTheCard();
    void thePortFieldNamesTheAddress();
    void aNameFieldEditsWhileFocusedAndReadsOtherwise_data();
    void aNameFieldEditsWhileFocusedAndReadsOtherwise();
    void aClickIntoANameSelectsItWhole();
    void aBackgroundClickEndsEditing_data();
    void aBackgroundClickEndsEditing();
    void slidersSetTheBlinkIntervals();
    void aBlinkingChannelShowsEveryTick();
    void aHiddenWindowShowsTheStateOfItsShowing();
    void symbolsReplaceTheNumber();
    void aChannelOnLooksPressedWithItsSymbol();
    void minimisingHidesTheWindow_data();
    void minimisingHidesTheWindow();
    void aPastedLineBreakBecomesABlank();
    void theOutputFieldTakesAnyLength();
    void closingRunsTheShutdown();
};

namespace {

// Expected pixel rectangle of a table entry. Lines are converted by their end points, with
// inclusive corners, and stay at least one pixel thick: a line of no width at pixel 144 gets
// max(143, 144) = 144 as its right edge and so is one pixel wide.
QRect expectedPlace(const ControlSpec& c, double dpi) {
    auto px = [dpi](int twips) { return twipsToPixels(twips, dpi); };
    if (c.kind == ControlKind::Line)
        return QRect(QPoint(px(c.left), px(c.top)),
                     QPoint(std::max(px(c.left + c.width) - 1, px(c.left)),
                            std::max(px(c.top + c.height) - 1, px(c.top))));
    return QRect(px(c.left), px(c.top), px(c.width), px(c.height));
}

std::vector<int> bytes(const sim::SimPort& port) {
    return port.values();
}

}  // namespace

void MainWindowTest::controlsStandWhereTheTablePutsThem_data() {
    QTest::addColumn<double>("dpi");
    QTest::newRow("96 dpi") << 96.0;
    QTest::newRow("120 dpi") << 120.0;
    QTest::newRow("144 dpi") << 144.0;
}

void MainWindowTest::controlsStandWhereTheTablePutsThem() {
    QFETCH(double, dpi);
    FrontEndRig rig({.dotsPerInch = dpi});
    for (const ControlSpec& c : mainWindowControls()) {
        QWidget* w = rig.window.control(c.id, c.index);
        if (c.kind == ControlKind::PictureBox) {
            QVERIFY2(!w, "the picture box has no face");
            continue;
        }
        QVERIFY2(w, std::string(c.name).c_str());
        QCOMPARE(w->geometry(), expectedPlace(c, dpi));
    }
    const QSize client(twipsToPixels(3615, dpi), twipsToPixels(7935, dpi));
    QCOMPARE(rig.window.size(), client);
    QCOMPARE(rig.window.minimumSize(), client);
    QCOMPARE(rig.window.maximumSize(), client);
    if (dpi == 96) {
        QCOMPARE(rig.window.control(ControlId::chkChannel, 3)->geometry(), QRect(8, 128, 41, 41));
        QCOMPARE(rig.window.control(ControlId::Line3)->geometry(), QRect(144, 416, 1, 16));
        QCOMPARE(client, QSize(241, 529));
    }
}

void MainWindowTest::aFixedFrameWithTheGermanTexts() {
    FrontEndRig rig;
    const Qt::WindowFlags flags = rig.window.windowFlags();
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QCOMPARE(rig.window.windowTitle(), QStringLiteral("Kanalwerk"));

    struct Case {
        ControlId id;
        int index;
        QString text;
    };
    const Case captions[] = {
        {ControlId::chkChannel, 0, "1"},
        {ControlId::chkChannel, 7, "8"},
        {ControlId::chkBlink, 4, "Blinker 1"},
        {ControlId::chkBlink1, 4, "Blinker 2"},
        {ControlId::cmdAllOn, -1, "Alle einschalten"},
        {ControlId::cmdAllOff, -1, "Alle ausschalten"},
        {ControlId::cmdSetDefault, -1, "Als Standard festlegen"},
        {ControlId::cmdChangeSymbol, -1, QString::fromUtf8("Symbol \xC3\xA4ndern")},
        {ControlId::cmdDeleteSymbol, -1, QString::fromUtf8("Symbol l\xC3\xB6schen")},
        {ControlId::Label1, -1, "Relaiskarten-Port:"},
        {ControlId::Label2, -1, "Ausgabe:"},
        {ControlId::Label3, -1, "Blinkgeschwindigkeit 1:"},
        {ControlId::Label4, -1, "Blinkgeschwindigkeit 2:"},
    };
    for (const Case& c : captions) {
        QWidget* w = rig.window.control(c.id, c.index);
        QVERIFY2(w, qPrintable(c.text));
        const QString shown = qobject_cast<QAbstractButton*>(w)
                                  ? qobject_cast<QAbstractButton*>(w)->text()
                                  : qobject_cast<QLabel*>(w)->text();
        QCOMPARE(shown, c.text);
    }
    const QString placeholder = QString::fromUtf8("[Hier klicken um Namen zu \xC3\xA4ndern]");
    for (int i = 0; i < kChannels; ++i) {
        auto* name = rig.control<QLineEdit>(ControlId::txtName, i);
        QCOMPARE(name->text(), placeholder);
        QCOMPARE(name->toolTip(), i == 5 ? placeholder : QString());
        QVERIFY(name->alignment() & Qt::AlignLeft);
    }
    QCOMPARE(rig.control<QLineEdit>(ControlId::txtPort)->text(), QStringLiteral("378"));
    QCOMPARE(rig.control<QLineEdit>(ControlId::txtOutput)->text(), QStringLiteral("0"));
    QCOMPARE(rig.control<QLineEdit>(ControlId::txtPort)->alignment(), Qt::AlignCenter);
    QCOMPARE(rig.control<QLineEdit>(ControlId::txtOutput)->alignment(), Qt::AlignCenter);
}

void MainWindowTest::theFirstChannelButtonHasTheFirstFocus() {
    FrontEndRig rig;
    QCOMPARE(rig.form.LastFocus, -1);
    QVERIFY(rig.activate());
    QCOMPARE(QApplication::focusWidget(), rig.window.control(ControlId::chkChannel, 0));
    QCOMPARE(rig.form.LastFocus, 0);
}

void MainWindowTest::theTabKeyFollowsTheFocusOrder() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    const auto order = focusOrder();
    QCOMPARE(order.size(), std::size_t(41));
    // Around once, and back to the start.
    for (std::size_t step = 1; step <= order.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const ControlSpec* expected = order[step % order.size()];
        QVERIFY2(QApplication::focusWidget() == rig.window.control(expected->id, expected->index),
                 (std::string(expected->name) + std::to_string(expected->index)).c_str());
    }
    // Moving the focus switches nothing.
    QCOMPARE(rig.port.values(), std::vector<int>{0});
}

void MainWindowTest::aClickSwitchesItsChannelAndTheCardFollows() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    rig.port.clear();
    auto* three = rig.control<QPushButton>(ControlId::chkChannel, 2);
    QTest::mouseClick(three, Qt::LeftButton);
    QCOMPARE(rig.port.writes().size(), std::size_t(1));
    QCOMPARE(rig.port.writes()[0].address, 0x378);
    QCOMPARE(int(rig.port.writes()[0].value), 4);
    QVERIFY(three->isChecked());
    QCOMPARE(rig.form.LastFocus, 2);
    QCOMPARE(rig.control<QLineEdit>(ControlId::txtOutput)->text(), QStringLiteral("4"));
    QTest::mouseClick(three, Qt::LeftButton);
    QCOMPARE(bytes(rig.port), (std::vector<int>{4, 0}));
    QVERIFY(!three->isChecked());
    // The space bar is a click too.
    QTest::keyClick(three, Qt::Key_Space);
    QCOMPARE(bytes(rig.port), (std::vector<int>{4, 0, 4}));
    QVERIFY(three->isChecked());
}

void MainWindowTest::theEnterKeysPressAFocusedButton_data() {
    QTest::addColumn<ControlId>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("repeated");
    QTest::addColumn<std::vector<int>>("written");
    const int keypad = Qt::KeypadModifier;
    QTest::newRow("Return on a channel button")
        << ControlId::chkChannel << 2 << int(Qt::Key_Return) << 0 << false << std::vector<int>{4};
    QTest::newRow("keypad Enter on a channel button")
        << ControlId::chkChannel << 2 << int(Qt::Key_Enter) << keypad << false
        << std::vector<int>{4};
    QTest::newRow("Return on \"Alle einschalten\"")
        << ControlId::cmdAllOn << -1 << int(Qt::Key_Return) << 0 << false
        << std::vector<int>{1, 3, 7, 15, 31, 63, 127, 255};
    QTest::newRow("the key's repeat is no further press")
        << ControlId::chkChannel << 2 << int(Qt::Key_Return) << 0 << true << std::vector<int>{};
    QTest::newRow("Ctrl+Return is another key")
        << ControlId::chkChannel << 2 << int(Qt::Key_Return) << int(Qt::ControlModifier) << false
        << std::vector<int>{};
    QTest::newRow("a check box is no push button")
        << ControlId::chkBlink << 2 << int(Qt::Key_Return) << 0 << false << std::vector<int>{};
}

void MainWindowTest::theEnterKeysPressAFocusedButton() {
    QFETCH(ControlId, control);
    QFETCH(int, index);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, repeated);
    QFETCH(std::vector<int>, written);
    FrontEndRig rig;
    QVERIFY(rig.activate());
    rig.port.clear();
    auto* target = rig.control<QWidget>(control, index);
    QVERIFY(target);
    target->setFocus(Qt::TabFocusReason);
    const auto mods = Qt::KeyboardModifiers(modifiers);
    QKeyEvent press(QEvent::KeyPress, key, mods, QString(), repeated);
    QKeyEvent release(QEvent::KeyRelease, key, mods, QString(), repeated);
    QApplication::sendEvent(target, &press);
    QApplication::sendEvent(target, &release);
    QCOMPARE(bytes(rig.port), written);
    if (auto* box = qobject_cast<QCheckBox*>(target)) QVERIFY(!box->isChecked());
}

void MainWindowTest::typingIntoTheOutputWritesEachNumber_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<std::vector<int>>("written");
    QTest::newRow("1 then 2") << QStringLiteral("12") << std::vector<int>{1, 12};
    // Every key changes the number and is written at once: 2, then 25, then 255.
    QTest::newRow("255") << QStringLiteral("255") << std::vector<int>{2, 25, 255};
    // The third key makes a number above 255, which does not fit the card's byte, so the last
    // write stays 25.
    QTest::newRow("no byte: 256 is not written")
        << QStringLiteral("256") << std::vector<int>{2, 25};
    QTest::newRow("no byte: 300 is not written")
        << QStringLiteral("300") << std::vector<int>{3, 30};
}

void MainWindowTest::typingIntoTheOutputWritesEachNumber() {
    QFETCH(QString, typed);
    QFETCH(std::vector<int>, written);
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* output = rig.control<QLineEdit>(ControlId::txtOutput);
    output->setFocus(Qt::TabFocusReason);
    output->selectAll();
    rig.port.clear();
    QTest::keyClicks(output, typed);
    QCOMPARE(bytes(rig.port), written);
    QCOMPARE(output->text(), typed);
    QCOMPARE(rig.form.bank.txtOutput.get(), typed.toStdString());
}

void MainWindowTest::theSwitchAllButtonsWriteTheCard() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    rig.port.clear();
    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdAllOn), Qt::LeftButton);
    QCOMPARE(rig.port.values().back(), 255);
    for (int i = 0; i < kChannels; ++i)
        QVERIFY(rig.control<QPushButton>(ControlId::chkChannel, i)->isChecked());
    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdAllOff), Qt::LeftButton);
    QCOMPARE(rig.port.values().back(), 0);
    for (int i = 0; i < kChannels; ++i)
        QVERIFY(!rig.control<QPushButton>(ControlId::chkChannel, i)->isChecked());
}

void MainWindowTest::thePortFieldNamesTheAddress() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* port = rig.control<QLineEdit>(ControlId::txtPort);
    port->setFocus(Qt::TabFocusReason);
    port->selectAll();
    rig.port.clear();
    QTest::keyClicks(port, "278");
    QVERIFY2(rig.port.writes().empty(), "a new address writes nothing by itself");
    QCOMPARE(rig.form.bank.txtPort.get(), std::string("278"));
    QTest::mouseClick(rig.control<QPushButton>(ControlId::chkChannel, 0), Qt::LeftButton);
    QCOMPARE(rig.port.writes().size(), std::size_t(1));
    QCOMPARE(rig.port.writes()[0].address, 0x278);
    QCOMPARE(int(rig.port.writes()[0].value), 1);
    rig.window.close();
    QVERIFY(rig.settingsText().contains("Port=278\r\n"));
}

void MainWindowTest::aNameFieldEditsWhileFocusedAndReadsOtherwise_data() {
    QTest::addColumn<QString>("name");
    // A null string means that the name is left alone and the placeholder stays. The row "empty"
    // uses a string that is empty but not null, so it does set the name.
    QTest::newRow("placeholder") << QString();
    // One character of four UTF-8 bytes that takes two UTF-16 units in a QString. The literal is
    // split because \x80 followed directly by b would be read as one longer hex escape.
    QTest::newRow("beyond the BMP") << QString::fromUtf8(
        "a\xF0\x9F\x98\x80"
        "b");
    QTest::newRow("empty") << QStringLiteral("");
}

void MainWindowTest::aNameFieldEditsWhileFocusedAndReadsOtherwise() {
    QFETCH(QString, name);
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 0);
    if (!name.isNull()) rig.form.txtName[0].text = name.toStdString();
    const QString text = field->text();
    const QPalette& app = QApplication::palette(field);

    QVERIFY(field->isReadOnly());
    QVERIFY(!field->hasFrame());
    QCOMPARE(field->palette().color(QPalette::Base), app.color(QPalette::Button));

    rig.window.control(ControlId::chkChannel, 7)->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(!field->isReadOnly());
    QVERIFY(field->hasFrame());
    QCOMPARE(field->palette().color(QPalette::Base), app.color(QPalette::Base));
    QCOMPARE(field->selectedText(), text);

    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(field->isReadOnly());
    QVERIFY(!field->hasFrame());
    QCOMPARE(field->palette().color(QPalette::Base), app.color(QPalette::Button));
    QVERIFY(!field->hasSelectedText());
}

void MainWindowTest::aClickIntoANameSelectsItWhole() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 3);
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(20, field->height() / 2));
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(!field->isReadOnly());
    QCOMPARE(field->selectedText(), field->text());
    // Typing replaces the whole name, and the tray item follows each key.
    QTest::keyClicks(field, "Pumpe");
    QCOMPARE(rig.form.txtName[3].text.get(), std::string("Pumpe"));
    QCOMPARE(rig.form.mnuChannelCaption[3].get(), std::string("Pumpe an/aus"));
}

void MainWindowTest::aBackgroundClickEndsEditing_data() {
    // Points are given in twips, like the control table, and converted with the rig's scale before
    // the click.
    QTest::addColumn<QPoint>("twips");
    QTest::addColumn<bool>("endsEditing");
    QTest::newRow("empty corner") << QPoint(3560, 60) << true;
    QTest::newRow("between rows") << QPoint(2000, 5100) << true;
    // A line counts as background, a label does not.
    QTest::newRow("on a line") << QPoint(2000, 5040) << true;
    QTest::newRow("on a label") << QPoint(300, 6400) << false;
}

void MainWindowTest::aBackgroundClickEndsEditing() {
    QFETCH(QPoint, twips);
    QFETCH(bool, endsEditing);
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 1);
    QTest::mouseClick(field, Qt::LeftButton);
    QVERIFY(!field->isReadOnly());
    QTest::mouseClick(&rig.window, Qt::LeftButton, {},
                      QPoint(rig.px(twips.x()), rig.px(twips.y())));
    QCOMPARE(field->isReadOnly(), endsEditing);
    QCOMPARE(field->hasFrame(), !endsEditing);
    QCOMPARE(QApplication::focusWidget(), field);
    if (!endsEditing) return;
    // Read-only until the focus leaves and comes back.
    QTest::keyClicks(field, "x");
    QCOMPARE(rig.form.txtName[1].text.get(), std::string(kNamePlaceholder));
}

void MainWindowTest::slidersSetTheBlinkIntervals() {
    FrontEndRig rig({.settings = "[Blinker_2]\r\nSpeed=70000\r\n"});
    auto* speed = rig.control<QSlider>(ControlId::sldSpeed);
    auto* speed1 = rig.control<QSlider>(ControlId::sldSpeed1);
    QCOMPARE(speed->minimum(), 10);
    QCOMPARE(speed->maximum(), 20000);
    QCOMPARE(speed1->maximum(), 60000);
    QCOMPARE(speed->pageStep(), 500);
    QCOMPARE(speed1->singleStep(), 500);
    QCOMPARE(speed1->tickInterval(), 5000);
    QCOMPARE(speed->value(), 1000);
    // A stored speed beyond the range keeps the initial position, and the view shows it.
    QCOMPARE(speed1->value(), 1000);

    QTest::keyClick(speed, Qt::Key_PageUp);
    QCOMPARE(speed->value(), 1500);
    QCOMPARE(rig.form.bank.timBlink.interval.get(), 1500);
    QTest::keyClick(speed, Qt::Key_Left);
    QCOMPARE(rig.form.bank.timBlink.interval.get(), 1400);
    QTest::keyClick(speed1, Qt::Key_Home);
    QCOMPARE(rig.form.bank.timBlink1.interval.get(), 10);
    QCOMPARE(rig.form.bank.timBlink.interval.get(), 1400);
}

void MainWindowTest::aBlinkingChannelShowsEveryTick() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* box = rig.control<QCheckBox>(ControlId::chkBlink, 0);
    auto* button = rig.control<QPushButton>(ControlId::chkChannel, 0);
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(rig.form.blink.group1.member[0].get(), 1);
    QCOMPARE(rig.form.blink.group2.member[0].get(), 0);
    rig.port.clear();
    rig.clock.advance(1000);
    QVERIFY(button->isChecked());
    QVERIFY(rig.control<QLineEdit>(ControlId::txtOutput)->text() == "1");
    rig.clock.advance(1000);
    QVERIFY(!button->isChecked());
    QCOMPARE(bytes(rig.port), (std::vector<int>{1, 0}));
    QTest::mouseClick(box, Qt::LeftButton);
    QCOMPARE(rig.form.blink.group1.member[0].get(), 0);
    rig.clock.advance(3000);
    QCOMPARE(bytes(rig.port), (std::vector<int>{1, 0}));
}

// Hidden in the notification area, the window is told nothing of the ticks: shown again, every
// control shows what the model holds then, before its first picture.
void MainWindowTest::aHiddenWindowShowsTheStateOfItsShowing() {
    FrontEndRig rig({.arguments = "", .trayAvailable = true});
    QVERIFY(!rig.window.isVisible());
    auto* output = rig.control<QLineEdit>(ControlId::txtOutput);
    const QString before = output->text();
    rig.form.blink.group1.member[0] = 1;
    rig.form.blink.group1.member[2] = 1;
    rig.form.blink.group2.member[5] = 1;
    rig.form.txtName[3].text = "Tor";
    rig.port.clear();
    rig.clock.advance(1000);
    rig.clock.advance(1000);
    rig.clock.advance(1000);
    QCOMPARE(bytes(rig.port), (std::vector<int>{1, 5, 37, 36, 32, 0, 1, 5, 37}));
    QCOMPARE(output->text(), before);  // not laid out while nobody sees it
    rig.form.trayCallback(kWmLButtonDblClk);
    QVERIFY(rig.window.isVisible());
    for (const ControlSpec& c : mainWindowControls()) {
        QWidget* w = rig.window.control(c.id, c.index);
        const QString name =
            QString::fromUtf8(c.name.data(), qsizetype(c.name.size())) + QString::number(c.index);
        if (const Value<int>* v = rig.form.checkOf(c.id, c.index))
            QVERIFY2(qobject_cast<QAbstractButton*>(w)->isChecked() == (v->get() == 1),
                     qPrintable(name));
        if (const Value<std::string>* v = rig.form.textOf(c.id, c.index))
            QVERIFY2(qobject_cast<QLineEdit*>(w)->text().toStdString() == v->get(),
                     qPrintable(name));
    }
    QCOMPARE(output->text(), QStringLiteral("37"));
    QVERIFY(rig.control<QPushButton>(ControlId::chkChannel, 5)->isChecked());
    QVERIFY(rig.control<QCheckBox>(ControlId::chkBlink1, 5)->isChecked());
}

void MainWindowTest::aChannelOnLooksPressedWithItsSymbol() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    const QString picture = rig.folder.filePath("pumpe.png");
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(QColor(0xE0, 0x40, 0x40));
    QVERIFY(image.save(picture));
    auto* one = rig.control<QPushButton>(ControlId::chkChannel, 0);
    one->setFocus(Qt::TabFocusReason);
    rig.dialog.answers = {picture.toStdString()};
    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdChangeSymbol), Qt::LeftButton);
    QVERIFY(!one->icon().isNull());
    const QImage off = one->grab().toImage();
    QTest::mouseClick(one, Qt::LeftButton);
    QVERIFY(one->isChecked());
    const QImage on = one->grab().toImage();
    QCOMPARE(on.size(), off.size());
    // The picture covers the middle of the face in both states; pressed, it is shaded there.
    const QPoint middle = off.rect().center();
    QCOMPARE(off.pixelColor(middle), QColor(0xE0, 0x40, 0x40));
    QVERIFY2(on.pixelColor(middle).red() < 0xE0 - 60, qPrintable(on.pixelColor(middle).name()));
    int changed = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            const QColor a = off.pixelColor(x, y);
            const QColor b = on.pixelColor(x, y);
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            if (d > 48) ++changed;
        }
    QVERIFY2(
        changed * 2 > off.width() * off.height(),
        qPrintable(
            QStringLiteral("%1 of %2 pixels change").arg(changed).arg(off.width() * off.height())));
}

void MainWindowTest::symbolsReplaceTheNumber() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    const QString picture = rig.folder.filePath("lampe.png");
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const QString noPicture = rig.folder.filePath("kaputt.ico");
    QFile broken(noPicture);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("no icon in here");
    broken.close();

    auto* two = rig.control<QPushButton>(ControlId::chkChannel, 1);
    two->setFocus(Qt::TabFocusReason);
    QCOMPARE(rig.form.LastFocus, 1);
    rig.dialog.answers = {picture.toStdString(), noPicture.toStdString()};
    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdChangeSymbol), Qt::LeftButton);
    QVERIFY(!two->icon().isNull());
    QCOMPARE(two->text(), QString());
    QCOMPARE(two->icon().pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::red));

    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdChangeSymbol), Qt::LeftButton);
    QVERIFY2(!two->icon().isNull(), "a file without a picture shows the placeholder");
    QCOMPARE(two->text(), QString());
    QCOMPARE(rig.form.face[1].tag.get(), noPicture.toStdString());

    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdDeleteSymbol), Qt::LeftButton);
    QVERIFY(two->icon().isNull());
    QCOMPARE(two->text(), QStringLiteral("2"));
    // The symbol buttons took the focus, not the choice of channel.
    QCOMPARE(rig.form.LastFocus, 1);
}

void MainWindowTest::minimisingHidesTheWindow_data() {
    QTest::addColumn<bool>("trayAvailable");
    QTest::newRow("into the notification area") << true;
    QTest::newRow("without one: minimised, still reachable") << false;
}

void MainWindowTest::minimisingHidesTheWindow() {
    QFETCH(bool, trayAvailable);
    FrontEndRig rig({.trayAvailable = trayAvailable});
    QVERIFY(rig.activate());
    rig.window.showMinimized();
    if (trayAvailable) {
        // The hiding happens in the event loop after the state change, so the test polls for it.
        QTRY_VERIFY(!rig.window.isVisible());
        QVERIFY(!rig.form.visible);
        // Qt would map the hidden window again on leaving the minimised state.
        QVERIFY(rig.window.isMinimized());
    } else {
        QTRY_COMPARE(rig.form.windowState.get(), WindowState::Minimized);
        QVERIFY(rig.window.isVisible());
        QVERIFY(rig.window.isMinimized());
    }
    // The tray's double click must bring the window back from both states, hidden or merely
    // minimised.
    rig.form.trayCallback(kWmLButtonDblClk);
    QVERIFY(rig.window.isVisible());
    QVERIFY(!rig.window.isMinimized());
    QCOMPARE(rig.form.windowState.get(), WindowState::Normal);
}

void MainWindowTest::aPastedLineBreakBecomesABlank() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 0);
    QTest::mouseClick(field, Qt::LeftButton);
    QApplication::clipboard()->setText(QStringLiteral("Zeile1\nZeile2\r\nZeile3"));
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(field->text(), QStringLiteral("Zeile1 Zeile2 Zeile3"));
    QCOMPARE(field->cursorPosition(), int(field->text().size()));
    QCOMPARE(rig.form.txtName[0].text.get(), std::string("Zeile1 Zeile2 Zeile3"));
    QCOMPARE(rig.shell.action(0)->text(), QStringLiteral("Zeile1 Zeile2 Zeile3 an/aus"));
    rig.window.close();
    QVERIFY(rig.settingsText().contains("Chn_0=Zeile1 Zeile2 Zeile3\r\n"));
}

void MainWindowTest::theOutputFieldTakesAnyLength() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* output = rig.control<QLineEdit>(ControlId::txtOutput);
    output->setFocus(Qt::TabFocusReason);
    output->selectAll();
    rig.port.clear();
    const QString zeros(40000, u'0');
    QApplication::clipboard()->setText(zeros + QStringLiteral("5"));
    QTest::keyClick(output, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(output->text().size(), qsizetype(40001));
    QCOMPARE(rig.form.bank.txtOutput.get().size(), std::size_t(40001));
    QCOMPARE(rig.port.values(), std::vector<int>{5});
}

void MainWindowTest::closingRunsTheShutdown() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    rig.form.txtName[2].text = "Lampe";
    rig.port.clear();
    QVERIFY(rig.window.close());
    // The simulated process only records its end and exit code, so the test can go on and read the
    // file.
    QVERIFY(rig.process.ended);
    QCOMPARE(rig.process.exitCode, 0);
    QVERIFY(rig.settingsText().contains("Chn_2=Lampe\r\n"));
    QVERIFY(rig.settingsText().contains("Port=378\r\n"));
    QVERIFY2(rig.port.writes().empty(), "the relays stay as they are");
}

}  // namespace kw::test

QTEST_MAIN(kw::test::MainWindowTest)
#include "main_window_qt_test.moc"
