#include "platform/linux/app/form_bindings_qt.hpp"

#include <QAbstractButton>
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
#include <memory>
#include <vector>

#include "main/ui/names.hpp"
#include "platform/linux/app/control_widgets_qt.hpp"
#include "platform/linux/app/main_window_qt.hpp"
#include "platform/linux/app/pictures_qt.hpp"

namespace kw {
namespace {

QString qt(const std::string& s) {
    return QString::fromStdString(s);
}

// What the widgets of a hidden window are to show once it is shown again: a blinking channel
// changes its button and the output field hundreds of times a second, and a line edit lays out
// its text at every change, seen or not.
class StaleWhileHidden : public QObject {
public:
    explicit StaleWhileHidden(QWidget* window) : QObject(window) {
        window->installEventFilter(this);
    }

    static StaleWhileHidden& of(QWidget* window) {
        // Not findChild: without a meta-object of its own it would take any child for this.
        for (QObject* child : window->children())
            if (auto* found = dynamic_cast<StaleWhileHidden*>(child)) return *found;
        return *new StaleWhileHidden(window);
    }
    void later(std::function<void()> refresh) { stale_.push_back(std::move(refresh)); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before the window is mapped: its first picture is already the model's.
        if (event->type() == QEvent::Show && watched == parent()) {
            auto stale = std::move(stale_);
            stale_.clear();
            for (const auto& refresh : stale)
                refresh();
        }
        return false;
    }

private:
    std::vector<std::function<void()>> stale_;
};

// The widget shows the value now and after every change; its own change signals stay quiet
// meanwhile, so a value set by the model is never reported back as a user's edit. While its
// window is hidden a change only marks the widget stale, and the showing puts the value in.
template <typename T, typename W, typename Apply>
void mirror(Value<T>& value, W* widget, Apply apply) {
    QPointer<W> target(widget);
    auto put = [target, apply, &value] {
        if (!target) return;
        const QSignalBlocker quiet(target.data());
        apply(target.data(), value.get());
    };
    auto stale = std::make_shared<bool>(false);
    put();
    value.observe([target, put, stale](const T&) {
        if (!target) return;
        QWidget* window = target->window();
        if (window->isVisible()) {
            put();
            return;
        }
        if (*stale) return;
        *stale = true;
        StaleWhileHidden::of(window).later([put, stale] {
            *stale = false;
            put();
        });
    });
}

// A text longer than its field is read from its start: QLineEdit keeps the view where the
// caret was, at the end of what was typed or set.
class ShowStartOnLeave : public QObject {
public:
    using QObject::QObject;

protected:
    // Runs ahead of the field's own handling of the event; returning false lets the field still
    // see its focus loss.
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
    // While the user types, the model's echo equals the field's text and returns early; setText
    // would move the cursor to the end and clear the undo history. When the model does alter the
    // text, the old cursor is cut to the new length: 7 becomes 4 in a text of four units. A field
    // without focus goes back to its start.
    mirror(value, edit, [](QLineEdit* e, const std::string& text) {
        if (e->text() == qt(text)) return;
        const int cursor = e->cursorPosition();
        e->setText(qt(text));
        e->setCursorPosition(e->hasFocus() ? std::min(cursor, int(e->text().size())) : 0);
    });
    edit->installEventFilter(new ShowStartOnLeave(edit));
    // textEdited, unlike textChanged, is not emitted for setText, so only typing and other edits
    // by the user get through.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [edited](const QString& text) { edited(text.toStdString()); });
}

// A button or box the model switches: a click is handed in, and the widget shows the model's
// state after it, whatever Qt made of the click.
void bindCheck(MainForm& form, const ControlSpec& spec, Value<int>& state, QAbstractButton* box) {
    mirror(state, box, [](QAbstractButton* b, int v) { b->setChecked(v == 1); });
    QObject::connect(box, &QAbstractButton::clicked, box,
                     [&form, &state, box, id = spec.id, i = spec.index] {
                         form.clicked(id, i);
                         const QSignalBlocker quiet(box);
                         box->setChecked(state == 1);
                     });
}

void bindFace(ButtonFace& face, QPushButton* button) {
    mirror(face.caption, button, [](QPushButton* b, const std::string& c) { b->setText(qt(c)); });
    mirror(face.picture, button, [](QPushButton* b, const PictureRef& p) {
        b->setIcon(iconOf(p));
        // Larger pictures shrink into the face; smaller ones keep their size.
        b->setIconSize(pictureFace(b->size()));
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

void bindName(MainForm& form, const ControlSpec& spec, NameField& field, NameEditQt* edit) {
    mirror(field.readOnly, edit, [](QLineEdit* e, bool ro) { e->setReadOnly(ro); });
    mirror(field.border, edit, [](QLineEdit* e, Border b) { e->setFrame(b != Border::None); });
    mirror(field.backColor, edit, [](QLineEdit* e, std::uint32_t c) {
        QPalette palette = e->palette();
        palette.setColor(QPalette::Base, colorOf(c, QApplication::palette(e)));
        e->setPalette(palette);
    });
    mirror(field.selStart, edit, [&field](QLineEdit* e, int) { applySelection(e, field); });
    mirror(field.selLength, edit, [&field](QLineEdit* e, int) { applySelection(e, field); });
    if (spec.index == kNameToolTipIndex) edit->setToolTip(qt(std::string(kNamePlaceholder)));
    edit->onFocusIn = [&form, id = spec.id, i = spec.index] { form.focused(id, i); };
    edit->onFocusOut = [&form, id = spec.id, i = spec.index] { form.blurred(id, i); };
    edit->onFocusingPress = [&field, edit] { applySelection(edit, field); };
}

void bindSlider(Slider& speed, QSlider* slider, const std::function<void(int)>& scrolled) {
    const SliderSettings& s = speed.settings();
    // The range comes before the value: QSlider cuts a value to its current range, by default 0 to
    // 99, and would lose a higher position.
    slider->setRange(s.lowest, s.highest);
    slider->setSingleStep(s.smallStep);
    slider->setPageStep(s.largeStep);
    slider->setTickInterval(s.tickEvery);
    slider->setTickPosition(QSlider::TicksBelow);
    // Set before valueChanged is connected, so the starting position is not reported as a scroll.
    slider->setValue(speed.position());
    QPointer<QSlider> target(slider);
    // The same guards as in mirror: a destroyed slider is skipped, and valueChanged stays quiet
    // for the model's own changes.
    speed.observe([target](std::int32_t v) {
        if (!target) return;
        const QSignalBlocker quiet(target.data());
        target->setValue(v);
    });
    QObject::connect(slider, &QSlider::valueChanged, slider, [scrolled](int v) { scrolled(v); });
}

// One control of the table in its widget; false when the window built another widget than the
// control's kind asks for.
bool bindWidget(MainForm& form, const ControlBinding& b, QWidget* widget) {
    const ControlSpec& spec = b.spec;
    switch (spec.kind) {
        case ControlKind::ToggleButton: {
            auto* button = dynamic_cast<ChannelButtonQt*>(widget);
            if (!button) return false;
            bindCheck(form, spec, *b.check, button);
            button->onFocusIn = [&form, id = spec.id, i = spec.index] { form.focused(id, i); };
            bindFace(*b.face, button);
            return true;
        }
        case ControlKind::CheckBox: {
            auto* box = qobject_cast<QCheckBox*>(widget);
            if (box) bindCheck(form, spec, *b.check, box);
            return box;
        }
        case ControlKind::TextField: {
            auto* edit = qobject_cast<QLineEdit*>(widget);
            auto* name = dynamic_cast<NameEditQt*>(widget);
            if (!edit || (b.name && !name)) return false;
            bindText(*b.text, edit, [&form, id = spec.id, i = spec.index](const std::string& t) {
                form.edited(id, i, t);
            });
            if (b.name) bindName(form, spec, *b.name, name);
            return true;
        }
        case ControlKind::PushButton: {
            auto* button = qobject_cast<QPushButton*>(widget);
            if (button)
                QObject::connect(button, &QPushButton::clicked, button,
                                 [&form, id = spec.id, i = spec.index] { form.clicked(id, i); });
            return button;
        }
        case ControlKind::Slider: {
            auto* slider = qobject_cast<QSlider*>(widget);
            if (slider)
                bindSlider(*b.slider, slider,
                           [&form, id = spec.id](int v) { form.scrolled(id, v); });
            return slider;
        }
        default:
            return false;
    }
}

}  // namespace

QColor colorOf(std::uint32_t color, const QPalette& palette) {
    // The system colours are compared first, as their values are not to be split into red, green
    // and blue.
    if (color == kColorButtonFace) return palette.color(QPalette::Button);
    if (color == kColorWindow) return palette.color(QPalette::Base);
    // Red is the lowest byte: 0x000080FF gives red 255, green 128 and blue 0. The top byte is
    // ignored.
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

std::vector<const ControlSpec*> bindFormQt(MainForm& form, MainWindowQt& window) {
    return bindControls(form, [&form, &window](const ControlBinding& b) {
        QWidget* widget = window.control(b.spec.id, b.spec.index);
        return widget && bindWidget(form, b, widget);
    });
}

}  // namespace kw
