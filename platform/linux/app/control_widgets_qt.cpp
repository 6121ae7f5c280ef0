#include "platform/linux/app/control_widgets_qt.hpp"

#include <QFocusEvent>
#include <QMouseEvent>

namespace kw {

bool movesBetweenControls(Qt::FocusReason reason) {
    return reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason;
}

ChannelButtonQt::ChannelButtonQt(QWidget* parent) : QPushButton(parent) {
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
