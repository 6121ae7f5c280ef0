#include "platform/linux/app/control_widgets_qt.hpp"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace kw {

bool movesBetweenControls(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

void PushButtonQt::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Keypad Enter comes with the keypad modifier; any other modifier makes another key of it.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat()) click();
}

ChannelButtonQt::ChannelButtonQt(QWidget* parent) : PushButtonQt(parent) {
    setCheckable(true);
    // A relay that is on must be seen at a glance: the default style's pressed look is faint.
    setStyleSheet(QStringLiteral(
        "QPushButton:checked { background-color: palette(dark); color: palette(bright-text);"
        " border: 2px inset palette(shadow); border-radius: 3px; }"));
}

void ChannelButtonQt::focusInEvent(QFocusEvent* event) {
    QPushButton::focusInEvent(event);
    // The window's first activation is how the first channel button gets the focus; any later
    // activation hands it back to the button that had it, which changes nothing in the model.
    if (event->reason() != Qt::PopupFocusReason && onFocusIn) onFocusIn();
}

void ChannelButtonQt::paintEvent(QPaintEvent* event) {
    if (!isChecked() || icon().isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.icon = QIcon();
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    // As a pressed button's picture on Windows, but plainer: smaller, moved down and to the
    // right, and in the shade of the sunk face.
    constexpr int kShift = 2;
    const QSize size = iconSize() * 4 / 5;
    QPixmap picture = icon().pixmap(size, devicePixelRatioF());
    {
        QPainter shade(&picture);
        shade.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        shade.fillRect(picture.rect(), QColor(0, 0, 0, 110));
    }
    const QSize shown = picture.deviceIndependentSize().toSize();
    const QPoint at =
        rect().center() - QPoint(shown.width() / 2, shown.height() / 2) + QPoint(kShift, kShift);
    painter.drawPixmap(at, picture);
}

NameEditQt::NameEditQt(QWidget* parent) : QLineEdit(parent) {}

void NameEditQt::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (!movesBetweenControls(event->reason())) return;
    focusedByPress_ = event->reason() == Qt::MouseFocusReason;
    if (onFocusIn) onFocusIn();
}

void NameEditQt::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    focusedByPress_ = false;
    if (movesBetweenControls(event->reason()) && onFocusOut) onFocusOut();
}

void NameEditQt::mousePressEvent(QMouseEvent* event) {
    const bool focusing = focusedByPress_;
    focusedByPress_ = false;
    QLineEdit::mousePressEvent(event);
    if (focusing && onFocusingPress) onFocusingPress();
}

}  // namespace kw
