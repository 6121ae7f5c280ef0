#include "platform/linux/app/main_window_qt.hpp"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>

#include "platform/linux/app/caption_font_qt.hpp"
#include "platform/linux/app/control_widgets_qt.hpp"
#include "platform/linux/app/form_bindings_qt.hpp"
#include "platform/linux/app/task_list_x11.hpp"

namespace kw {
namespace {

QString textOf(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

double screenDensity() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInch() : 96.0;
}

bool onWayland() {
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

}  // namespace

MainWindowQt::MainWindowQt(MainForm& form, double dotsPerInch, QWidget* parent)
    : QWidget(parent), form_(form), dpi_(dotsPerInch > 0 ? dotsPerInch : screenDensity()) {
    // A fixed frame: title with system menu, minimise and close; no maximise, no resizing.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromStdString(form_.caption()));
    // Said in the title too, while the relays are not switched or no standby reaches the program.
    form_.cardWay.observe([self = QPointer<MainWindowQt>(this)](const CardWay&) {
        if (self) self->setWindowTitle(QString::fromStdString(self->form_.caption()));
    });
    form_.standbyHandled.observe([self = QPointer<MainWindowQt>(this)](bool) {
        if (self) self->setWindowTitle(QString::fromStdString(self->form_.caption()));
    });
    for (const ControlSpec& spec : mainWindowControls()) {
        QWidget* w = build(spec);
        if (!w) continue;
        w->setObjectName(textOf(spec.name) +
                         (spec.index >= 0 ? QString::number(spec.index) : QString()));
        w->setGeometry(placeOf(spec));
        w->setFocusPolicy(takesFocus(spec.kind) ? Qt::StrongFocus : Qt::NoFocus);
        controls_[{spec.id, spec.index}] = w;
    }
    fitFont();
    unbound_ = bindFormQt(form_, *this);
    orderFocus();
    fixSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    mirrorWindow();
    // Held for the window's first activation, which hands it on as the first focus change.
    if (QWidget* first = control(focusOrder().front()->id, focusOrder().front()->index))
        first->setFocus(Qt::OtherFocusReason);
}

QWidget* MainWindowQt::build(const ControlSpec& spec) {
    const QString caption = textOf(spec.caption);
    switch (spec.kind) {
        case ControlKind::ToggleButton: {
            auto* button = new ChannelButtonQt(this);
            button->setText(caption);
            return button;
        }
        case ControlKind::TextField: {
            if (isNameField(spec)) {
                auto* edit = new NameEditQt(this);
                edit->setText(caption);
                return edit;
            }
            auto* edit = new QLineEdit(caption, this);
            edit->setAlignment(Qt::AlignCenter);
            return edit;
        }
        case ControlKind::CheckBox:
            return new QCheckBox(caption, this);
        case ControlKind::PushButton:
            return new PushButtonQt(caption, this);
        case ControlKind::Label: {
            auto* label = new QLabel(caption, this);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            return label;
        }
        case ControlKind::Line: {
            auto* line = new QFrame(this);
            line->setFrameShape(spec.height == 0 ? QFrame::HLine : QFrame::VLine);
            line->setFrameShadow(QFrame::Plain);
            line->setLineWidth(1);
            lines_.insert(line);
            return line;
        }
        case ControlKind::Slider:
            return new QSlider(Qt::Horizontal, this);
        case ControlKind::PictureBox:
            return nullptr;
    }
    return nullptr;
}

QRect MainWindowQt::placeOf(const ControlSpec& spec) const {
    const int left = pixels(spec.left);
    const int top = pixels(spec.top);
    if (spec.kind == ControlKind::Line) {
        // From one end to the other, one pixel across.
        const int right = pixels(spec.left + spec.width);
        const int bottom = pixels(spec.top + spec.height);
        return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
    }
    return QRect(left, top, pixels(spec.width), pixels(spec.height));
}

QWidget* MainWindowQt::control(ControlId id, int index) const {
    const auto it = controls_.find({id, index});
    return it == controls_.end() ? nullptr : it->second;
}

void MainWindowQt::fitFont() {
    const QFont preferred = font();
    const CaptionFonts fitted =
        fitCaptionFonts(pixelsOf(preferred, dpi_), dpi_, captionMeasureQt(preferred, *style()));
    setFont(fontAtPixels(preferred, fitted.captions));
    const QFont names = fontAtPixels(preferred, fitted.names);
    for (const ControlSpec& spec : mainWindowControls())
        if (QWidget* w = isNameField(spec) ? control(spec.id, spec.index) : nullptr)
            w->setFont(names);
}

void MainWindowQt::orderFocus() {
    QWidget* previous = nullptr;
    for (const ControlSpec* spec : focusOrder()) {
        QWidget* w = control(spec->id, spec->index);
        if (!w) continue;
        if (previous) setTabOrder(previous, w);
        previous = w;
    }
}

void MainWindowQt::mirrorWindow() {
    form_.visible.observe([this](bool visible) {
        if (visible)
            showFromModel();
        else
            hideFromModel();
    });
    form_.windowState.observe([this](WindowState state) {
        // Qt maps a window whenever it leaves the minimised state, hidden or not: a hidden
        // window takes its state at the next showing instead.
        if (!isVisible() && state == WindowState::Normal) return;
        applyState(state);
    });
    form_.onActivate = [this] {
        raise();
        activateWindow();
    };
    if (form_.visible) showFromModel();
}

void MainWindowQt::applyState(WindowState state) {
    const bool minimized = state == WindowState::Minimized;
    if (isMinimized() == minimized) return;
    applyingState_ = true;
    setWindowState(minimized ? (windowState() | Qt::WindowMinimized)
                             : (windowState() & ~Qt::WindowMinimized));
    applyingState_ = false;
}

void MainWindowQt::showFromModel() {
    // Cleared ahead of the map that the state change below may already ask for: Qt maps the
    // window with the states it finds on it.
    if (outOfTaskBar_ && !isVisible()) setOutOfTaskBar(this, false);
    // The client area's place, as the manager's frame is not known while the window is away.
    if (!isVisible() && shownAt_ && geometry().topLeft() != *shownAt_)
        setGeometry(QRect(*shownAt_, size()));
    applyState(form_.windowState);
    show();
}

void MainWindowQt::hideFromModel() {
    hide();
    if (outOfTaskBar_) setOutOfTaskBar(this, true);
}

void MainWindowQt::leaveOutOfTaskBar() {
    outOfTaskBar_ = true;
    if (!isVisible()) setOutOfTaskBar(this, true);
}

void MainWindowQt::backIntoTaskBar() {
    if (!outOfTaskBar_) return;
    outOfTaskBar_ = false;
    setOutOfTaskBar(this, false);
}

void MainWindowQt::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || applyingState_) return;
    if (unfixed_ && isMaximized()) {
        maximisedAnswered_ = true;
        // Maximised by the compositor after all: the normal state asked back at once, once
        // Qt has taken the maximised one as the compositor's (it asks only for changes).
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!isMaximized()) return;
                applyingState_ = true;
                setWindowState(windowState() & ~Qt::WindowMaximized);
                applyingState_ = false;
            },
            Qt::QueuedConnection);
        return;
    }
    // Reported once the change is through: Qt may still be showing the window minimised (as
    // showMinimized does), and a hide from inside would be undone.
    const WindowState state = isMinimized() ? WindowState::Minimized : WindowState::Normal;
    QMetaObject::invokeMethod(
        this, [this, state] { form_.resized(state); }, Qt::QueuedConnection);
}

void MainWindowQt::fixSize() {
    unfixed_ = false;
    maximisedAnswered_ = false;
    setFixedSize(pixels(kMainWindow.clientWidth), pixels(kMainWindow.clientHeight));
}

void MainWindowQt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    followWindowHandle();
}

void MainWindowQt::followWindowHandle() {
    // On Wayland Qt draws the title bar itself, and its buttons ask the window states of
    // Qt's window directly, past the widget; X11 managers report what they did.
    QWindow* handle = windowHandle();
    if (!handle || handle == followed_ || !onWayland()) return;
    followed_ = handle;
    connect(handle, &QWindow::windowStateChanged, this,
            [this](Qt::WindowState state) { stateAsked(state); });
}

void MainWindowQt::stateAsked(Qt::WindowState state) {
    if (applyingState_) return;
    if (state == Qt::WindowMinimized) {
        // The compositor takes the window away without a word back, and has no way of giving
        // it back: hidden as any minimised window, it is mapped anew at the next showing.
        QMetaObject::invokeMethod(
            this, [this] { form_.resized(WindowState::Minimized); }, Qt::QueuedConnection);
    } else if (state == Qt::WindowMaximized && !unfixed_) {
        // Offered whatever the window's flags, and a compositor that maximises insists on its
        // size (weston ends the connection of a window that keeps its own): the window takes
        // it until the state is given back at once (changeEvent), then its own again.
        unfixed_ = true;
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (state != Qt::WindowMaximized && unfixed_ && !maximisedAnswered_) {
        // Asked back before any compositor's answer (one that does not maximise a window of
        // a fixed size): its own size again.
        fixSize();
    }
}

void MainWindowQt::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!unfixed_ || isMaximized()) return;
    // Only once the compositor has answered the normal state with the window's own size: a
    // smaller window before that would be refused as the maximised state's.
    const bool asked = windowHandle() && (windowHandle()->windowStates() & Qt::WindowMaximized);
    const QSize own(pixels(kMainWindow.clientWidth), pixels(kMainWindow.clientHeight));
    if (!asked && event->size() == own) fixSize();
}

void MainWindowQt::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    if (isVisible() && !isMinimized()) shownAt_ = geometry().topLeft();
}

void MainWindowQt::closeEvent(QCloseEvent* event) {
    // The shutdown ends the process; only a simulated one comes back here.
    form_.unload();
    event->accept();
}

bool MainWindowQt::isBackground(const QPoint& pos) const {
    // A line is drawn on the form, not a widget of its own: a click on one is a click on the
    // form. Labels take their own clicks.
    const QWidget* hit = childAt(pos);
    return !hit || lines_.count(hit) > 0;
}

void MainWindowQt::mousePressEvent(QMouseEvent* event) {
    backgroundPressed_ =
        event->button() == Qt::LeftButton && isBackground(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void MainWindowQt::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = backgroundPressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    backgroundPressed_ = false;
    QWidget::mouseReleaseEvent(event);
    if (click) form_.backgroundClicked();
}

}  // namespace kw
