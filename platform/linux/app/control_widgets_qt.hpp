// Widgets that report what the form model needs to hear and leave every decision to it: a
// channel button that never flips itself, and a name field that reports its focus changes.
#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <functional>

namespace kw {

// Focus that moves because the window was activated or deactivated, or because a pop-up (a
// context menu, the tray menu) came and went, is no move from one control to another.
bool movesBetweenControls(Qt::FocusReason reason);

// A push button that Enter and keypad Enter press as Space does, one click for each press of
// the key: a held key repeats no click.
class PushButtonQt : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class ChannelButtonQt : public PushButtonQt {
public:
    explicit ChannelButtonQt(QWidget* parent);

    std::function<void()> onFocusIn;

protected:
    // Qt would toggle the check state before the click is reported; the model sets it.
    void nextCheckState() override {}
    void focusInEvent(QFocusEvent* event) override;
    // A symbol covers the face that shows the state; a pressed one is drawn sunk.
    void paintEvent(QPaintEvent* event) override;
};

class NameEditQt : public QLineEdit {
public:
    explicit NameEditQt(QWidget* parent);

    std::function<void()> onFocusIn;
    std::function<void()> onFocusOut;
    // The press that brought the focus placed the cursor and so dropped the selection that
    // the focus change asked for.
    std::function<void()> onFocusingPress;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool focusedByPress_ = false;
};

}  // namespace kw
