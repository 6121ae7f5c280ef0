// A text longer than its field: at rest the field shows where the text begins, whoever set it;
// while the user edits, the caret (and with it the view) stays where the user put it.
#include <QLineEdit>
#include <QtTest>

#include "front_end_rig.hpp"

namespace kw::test {
namespace {

const QString kLongName = QStringLiteral("Außenbeleuchtung Garten Nordseite links");

// The pixels of the field as shown, against the same field scrolled to the start and to the
// end of its text: the user sees the start exactly when the first pair matches.
struct Views {
    QImage shown;
    QImage start;
    QImage end;
};

Views viewsOf(QLineEdit* field) {
    Views v;
    v.shown = field->grab().toImage();
    const int cursor = field->cursorPosition();
    field->setCursorPosition(int(field->text().size()));
    v.end = field->grab().toImage();
    field->setCursorPosition(0);
    v.start = field->grab().toImage();
    field->setCursorPosition(cursor);
    return v;
}

void verifyShowsStart(QLineEdit* field) {
    const Views v = viewsOf(field);
    QVERIFY2(v.start != v.end, "the text is longer than the field");
    QVERIFY2(v.shown == v.start,
             qPrintable(QStringLiteral("\"%1\" shows its start").arg(field->text())));
}

}  // namespace

class TextStartTest : public QObject {
    Q_OBJECT

private slots:
    void aLoadedNameShowsItsStart();
    void aFieldLeftAfterTypingShowsItsStart_data();
    void aFieldLeftAfterTypingShowsItsStart();
    void aBackgroundClickShowsTheStart();
    void aTextTheModelSetsShowsItsStart();
    void whileEditingTheCaretStaysWhereTheUserPutsIt();
};

void TextStartTest::aLoadedNameShowsItsStart() {
    FrontEndRig rig({.settings = "[Captions]\r\nChn_0=" + kLongName.toStdString() + "\r\n"});
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 0);
    QCOMPARE(field->text(), kLongName);
    QCOMPARE(field->cursorPosition(), 0);
    verifyShowsStart(field);
}

void TextStartTest::aFieldLeftAfterTypingShowsItsStart_data() {
    QTest::addColumn<ControlId>("control");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typed");
    QTest::newRow("name") << ControlId::txtName << 2 << kLongName;
    QTest::newRow("output") << ControlId::txtOutput << -1 << QStringLiteral("&H000000FF");
    QTest::newRow("port") << ControlId::txtPort << -1 << QStringLiteral("00000378");
}

void TextStartTest::aFieldLeftAfterTypingShowsItsStart() {
    QFETCH(ControlId, control);
    QFETCH(int, index);
    QFETCH(QString, typed);
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(control, index);
    field->setFocus(Qt::TabFocusReason);
    field->selectAll();
    QTest::keyClicks(field, typed);
    QCOMPARE(field->text(), typed);
    QCOMPARE(field->cursorPosition(), int(typed.size()));
    QTest::keyClick(field, Qt::Key_Tab);
    QVERIFY(!field->hasFocus());
    QCOMPARE(field->cursorPosition(), 0);
    verifyShowsStart(field);
}

void TextStartTest::aBackgroundClickShowsTheStart() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 4);
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClicks(field, kLongName);
    QTest::mouseClick(&rig.window, Qt::LeftButton, {}, QPoint(rig.px(3560), rig.px(60)));
    QCOMPARE(QApplication::focusWidget(), field);
    QVERIFY(field->isReadOnly());
    QCOMPARE(field->cursorPosition(), 0);
}

void TextStartTest::aTextTheModelSetsShowsItsStart() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 6);
    rig.form.txtName[6].text = kLongName.toStdString();
    QCOMPARE(field->text(), kLongName);
    QCOMPARE(field->cursorPosition(), 0);
    verifyShowsStart(field);
}

void TextStartTest::whileEditingTheCaretStaysWhereTheUserPutsIt() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    auto* field = rig.control<QLineEdit>(ControlId::txtName, 1);
    field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(field, kLongName);
    QCOMPARE(field->cursorPosition(), int(kLongName.size()));
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClick(field, Qt::Key_Right);
    QTest::keyClicks(field, "X");
    QCOMPARE(field->cursorPosition(), 3);
    QCOMPARE(rig.form.txtName[1].text.get(), ("AuX" + kLongName.mid(2)).toStdString());
    // The window losing the activation is no end of the edit: the caret waits where it was.
    field->setCursorPosition(10);
    QFocusEvent away(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(field, &away);
    QCOMPARE(field->cursorPosition(), 10);
}

}  // namespace kw::test

QTEST_MAIN(kw::test::TextStartTest)
#include "text_start_qt_test.moc"
