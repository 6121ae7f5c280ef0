#include "platform/linux/app/form_bindings_qt.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <algorithm>
#include <functional>
#include <limits>

#include "main/ui/names.hpp"
#include "platform/linux/app/control_widgets_qt.hpp"
#include "platform/linux/app/main_window_qt.hpp"
#include "platform/linux/app/pictures_qt.hpp"

namespace kw {
namespace {

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

// The widget shows the value now and after every change; its own change signals stay quiet
// meanwhile, so a value set by the model is never reported back as a user's edit.
template <typename T, typename W, typename Apply>
void mirror(Value<T>& value, W* widget, Apply apply) {
    QPointer<W> target(widget);
    auto show = [target, apply](const T& v) {
        if (!target) return;
        const QSignalBlocker quiet(target.data());
        apply(target.data(), v);
    };
    show(value.get());
    value.observe(show);
}

// A text longer than its field is read from its start: QLineEdit keeps the view where the
// caret was, at the end of what was typed or set.
class ShowStartOnLeave : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusOut &&
            movesBetweenControls(static_cast<QFocusEvent*>(event)->reason()))
            if (auto* edit = qobject_cast<QLineEdit*>(watched)) edit->setCursorPosition(0);
        return false;
    }
};

// A user's edit goes to the model as typed; the text comes back only when the model made it
// something else, and the cursor stays where the user put it.
void bindText(Value<std::string>& value, QLineEdit* edit,
              const std::function<void(const std::string&)>& edited) {
    // The fields have no length limit of their own (Qt's default is 32767 characters).
    edit->setMaxLength(std::numeric_limits<int>::max());
    mirror(value, edit, [](QLineEdit* e, const std::string& text) {
        if (e->text() == qt(text)) return;
        const int cursor = e->cursorPosition();
        e->setText(qt(text));
        e->setCursorPosition(e->hasFocus() ? std::min(cursor, int(e->text().size())) : 0);
    });
    edit->installEventFilter(new ShowStartOnLeave(edit));
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [edited](const QString& text) { edited(text.toStdString()); });
}

void bindChannel(MainForm& form, int i, ChannelButtonQt* button) {
    mirror(form.bank.chkChannel[i], button, [](QPushButton* b, int v) { b->setChecked(v == 1); });
    QObject::connect(button, &QPushButton::clicked, button, [&form, i, button] {
        form.channelClicked(i);
        const QSignalBlocker quiet(button);
        button->setChecked(form.bank.chkChannel[i] == 1);
    });
    button->onFocusIn = [&form, i] { form.channelFocused(i); };

    ButtonFace& face = form.face[i];
    mirror(face.caption, button, [](QPushButton* b, const std::string& c) { b->setText(qt(c)); });
    mirror(face.picture, button, [](QPushButton* b, const PictureRef& p) {
        b->setIcon(iconOf(p));
        // Larger pictures shrink into the face; smaller ones keep their size.
        b->setIconSize(b->size() - QSize(8, 8));
    });
}

void applySelection(QLineEdit* edit, const NameField& field) {
    if (field.selLength.get() <= 0) {
        // Nothing selected, read from the start.
        edit->setCursorPosition(0);
        return;
    }
    const QString shown = edit->text();
    const std::u16string_view text(QStringView(shown).utf16(),
                                   static_cast<std::size_t>(shown.size()));
    const int start = utf16Offset(text, field.selStart);
    edit->setSelection(start, utf16Offset(text, field.selStart + field.selLength) - start);
}

void bindName(MainForm& form, int i, NameEditQt* edit) {
    NameField& field = form.txtName[i];
    bindText(field.text, edit, [&form, i](const std::string& typed) { form.nameEdited(i, typed); });
    mirror(field.readOnly, edit, [](QLineEdit* e, bool ro) { e->setReadOnly(ro); });
    mirror(field.border, edit, [](QLineEdit* e, Border b) { e->setFrame(b != Border::None); });
    mirror(field.backColor, edit, [](QLineEdit* e, std::uint32_t c) {
        QPalette palette = e->palette();
        palette.setColor(QPalette::Base, colorOf(c, QApplication::palette(e)));
        e->setPalette(palette);
    });
    mirror(field.selStart, edit, [&field](QLineEdit* e, int) { applySelection(e, field); });
    mirror(field.selLength, edit, [&field](QLineEdit* e, int) { applySelection(e, field); });
    if (i == kNameToolTipIndex) edit->setToolTip(qt(std::string(kNamePlaceholder)));
    edit->onFocusIn = [&form, i] { form.nameFocused(i); };
    edit->onFocusOut = [&form, i] { form.nameBlurred(i); };
    edit->onFocusingPress = [&field, edit] { applySelection(edit, field); };
}

void bindMember(Value<int>& member, QCheckBox* box, const std::function<void(bool)>& clicked) {
    mirror(member, box, [](QCheckBox* b, int v) { b->setChecked(v == 1); });
    QObject::connect(box, &QCheckBox::clicked, box, [&member, box, clicked](bool checked) {
        clicked(checked);
        const QSignalBlocker quiet(box);
        box->setChecked(member == 1);
    });
}

void bindSlider(Slider& speed, QSlider* slider, const std::function<void(int)>& scrolled) {
    const SliderSettings& s = speed.settings();
    slider->setRange(s.lowest, s.highest);
    slider->setSingleStep(s.smallStep);
    slider->setPageStep(s.largeStep);
    slider->setTickInterval(s.tickEvery);
    slider->setTickPosition(QSlider::TicksBelow);
    slider->setValue(speed.position());
    QPointer<QSlider> target(slider);
    speed.observe([target](std::int32_t v) {
        if (!target) return;
        const QSignalBlocker quiet(target.data());
        target->setValue(v);
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [scrolled](int v) { scrolled(v); });
}

template <typename W>
W* find(MainWindowQt& window, std::string_view name, int index = -1) {
    return qobject_cast<W*>(window.control(name, index));
}

void onClick(MainWindowQt& window, std::string_view name, const std::function<void()>& action) {
    if (auto* b = find<QPushButton>(window, name))
        QObject::connect(b, &QPushButton::clicked, b, [action] { action(); });
}

}  // namespace

QColor colorOf(std::uint32_t color, const QPalette& palette) {
    if (color == kColorButtonFace) return palette.color(QPalette::Button);
    if (color == kColorWindow) return palette.color(QPalette::Base);
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

void bindForm(MainForm& form, MainWindowQt& window) {
    for (int i = 0; i < kChannels; ++i) {
        if (auto* b = dynamic_cast<ChannelButtonQt*>(window.control("chkChannel", i)))
            bindChannel(form, i, b);
        if (auto* e = dynamic_cast<NameEditQt*>(window.control("txtName", i))) bindName(form, i, e);
        if (auto* b = find<QCheckBox>(window, "chkBlink", i))
            bindMember(form.blink.group1.member[i], b,
                       [&form, i](bool checked) { form.blinkClicked(i, checked); });
        if (auto* b = find<QCheckBox>(window, "chkBlink1", i))
            bindMember(form.blink.group2.member[i], b,
                       [&form, i](bool checked) { form.blink1Clicked(i, checked); });
    }
    if (auto* e = find<QLineEdit>(window, "txtPort"))
        bindText(form.bank.txtPort, e, [&form](const std::string& t) { form.portEdited(t); });
    if (auto* e = find<QLineEdit>(window, "txtOutput"))
        bindText(form.bank.txtOutput, e, [&form](const std::string& t) { form.outputEdited(t); });
    if (auto* s = find<QSlider>(window, "sldSpeed"))
        bindSlider(form.blink.group1.speed, s, [&form](int v) { form.speedScrolled(v); });
    if (auto* s = find<QSlider>(window, "sldSpeed1"))
        bindSlider(form.blink.group2.speed, s, [&form](int v) { form.speed1Scrolled(v); });
    onClick(window, "cmdAllOn", [&form] { form.allOnClicked(); });
    onClick(window, "cmdAllOff", [&form] { form.allOffClicked(); });
    onClick(window, "cmdSetDefault", [&form] { form.setDefaultClicked(); });
    onClick(window, "cmdChangeSymbol", [&form] { form.changeSymbolClicked(); });
    onClick(window, "cmdDeleteSymbol", [&form] { form.deleteSymbolClicked(); });
}

}  // namespace kw
