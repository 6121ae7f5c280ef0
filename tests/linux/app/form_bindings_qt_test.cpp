// Every control of the table bound in the Qt window: each one that takes input has a widget, a
// binding, and hands what the user does to the model's value of its own id and index.
#include <QAbstractButton>
#include <QLineEdit>
#include <QSlider>
#include <QtTest>
#include <map>
#include <string>

#include "front_end_rig.hpp"
#include "main/ui/layout.hpp"

namespace kw::test {

class FormBindingsTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlThatTakesInputIsBound();
    void eachControlReachesTheValueOfItsOwnId();
};

namespace {

QString nameOf(const ControlSpec& c) {
    QString n = QString::fromUtf8(c.name.data(), qsizetype(c.name.size()));
    return c.index < 0 ? n : n + "(" + QString::number(c.index) + ")";
}

// What the model shows in each control of the table that shows a value, by the control's name.
std::map<QString, std::string> shownBy(MainForm& form) {
    std::map<QString, std::string> shown;
    for (const ControlSpec& c : mainWindowControls()) {
        if (const Value<int>* v = form.checkOf(c.id, c.index))
            shown[nameOf(c)] = std::to_string(v->get());
        if (const Value<std::string>* v = form.textOf(c.id, c.index)) shown[nameOf(c)] = v->get();
        if (const Slider* v = form.sliderOf(c.id)) shown[nameOf(c)] = std::to_string(v->position());
    }
    return shown;
}

// What the widgets show, by the same names: each should show its own control's value.
std::map<QString, std::string> widgetsOf(MainWindowQt& window) {
    std::map<QString, std::string> shown;
    for (const ControlSpec& c : mainWindowControls()) {
        QWidget* w = window.control(c.id, c.index);
        if (c.kind == ControlKind::ToggleButton || c.kind == ControlKind::CheckBox)
            shown[nameOf(c)] = qobject_cast<QAbstractButton*>(w)->isChecked() ? "1" : "0";
        if (c.kind == ControlKind::TextField)
            shown[nameOf(c)] = qobject_cast<QLineEdit*>(w)->text().toStdString();
        if (c.kind == ControlKind::Slider)
            shown[nameOf(c)] = std::to_string(qobject_cast<QSlider*>(w)->value());
    }
    return shown;
}

}  // namespace

// A control the table gains without a binding in this front end is named here; before, a name
// the binding did not know bound nothing, and the first test to touch it crashed.
void FormBindingsTest::everyControlThatTakesInputIsBound() {
    FrontEndRig rig;
    QStringList unbound;
    for (const ControlSpec* c : rig.window.unboundControls())
        unbound << nameOf(*c);
    QVERIFY2(unbound.isEmpty(), qPrintable("not bound: " + unbound.join(", ")));
    int widgets = 0;
    for (const ControlSpec& c : mainWindowControls())
        if (takesFocus(c.kind)) widgets += rig.window.control(c.id, c.index) ? 1 : 0;
    QCOMPARE(widgets, 8 * 4 + 9);
}

// The user's click, typing or key on each control changes the model's value for that control
// and no other, and every widget shows its own control's value after it: a binding that reached
// a neighbour's value (channel 3 for 2, the first blink group for the second) fails here with
// the control's name.
void FormBindingsTest::eachControlReachesTheValueOfItsOwnId() {
    FrontEndRig rig;
    QVERIFY(rig.activate());
    int driven = 0;
    for (const ControlSpec& c : mainWindowControls()) {
        QWidget* w = rig.window.control(c.id, c.index);
        if (!w || c.kind == ControlKind::PushButton || !takesFocus(c.kind)) continue;
        const QString name = nameOf(c);
        auto expected = shownBy(rig.form);
        if (c.kind == ControlKind::ToggleButton || c.kind == ControlKind::CheckBox) {
            QTest::mouseClick(qobject_cast<QAbstractButton*>(w), Qt::LeftButton);
            expected[name] = "1";
        } else if (c.kind == ControlKind::TextField) {
            w->setFocus(Qt::TabFocusReason);
            auto* edit = qobject_cast<QLineEdit*>(w);
            edit->selectAll();
            QTest::keyClicks(edit, "5");
            expected[name] = "5";
        } else if (c.kind == ControlKind::Slider) {
            QTest::keyClick(w, Qt::Key_End);
            expected[name] = std::to_string(rig.form.sliderOf(c.id)->settings().highest);
        }
        auto shown = shownBy(rig.form);
        // The output follows the channels: the one change beside the control's own.
        if (c.id == ControlId::chkChannel) shown["txtOutput"] = expected["txtOutput"];
        QVERIFY2(shown.count(name), qPrintable(name + " shows no value of the model"));
        for (const auto& [control, value] : expected)
            QVERIFY2(shown[control] == value,
                     qPrintable(name + ": " + control + " shows \"" +
                                QString::fromStdString(shown[control]) + "\", not \"" +
                                QString::fromStdString(value) + "\""));
        const auto model = shownBy(rig.form);
        for (const auto& [control, value] : widgetsOf(rig.window))
            QVERIFY2(model.at(control) == value,
                     qPrintable(name + ": " + control + " shows \"" +
                                QString::fromStdString(value) + "\", its value is \"" +
                                QString::fromStdString(model.at(control)) + "\""));
        ++driven;
    }
    QCOMPARE(driven, 8 * 4 + 4);
}

}  // namespace kw::test

QTEST_MAIN(kw::test::FormBindingsTest)
#include "form_bindings_qt_test.moc"
