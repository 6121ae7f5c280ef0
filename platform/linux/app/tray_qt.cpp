#include "platform/linux/app/tray_qt.hpp"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTimer>
#include <algorithm>

#include "main/text/cp1252.hpp"
#include "main/ui/layout.hpp"
#include "platform/linux/app/app_icon_qt.hpp"
#include "platform/linux/app/main_window_qt.hpp"

namespace kw {
namespace {

constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

QString tipOf(const TrayIconData& data) {
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), '\0');
    return QString::fromStdString(cp1252ToUtf8(std::string(data.szTip.begin(), end)));
}

// A StatusNotifier host reads an "_" as the mark before the access key, as Qt's own menu and
// Windows read an "&", which Qt hands the host as an "_". An underscore of a name goes doubled,
// which the host shows as one.
QString hostCaption(const QString& caption) {
    QString text = caption;
    return text.replace(QLatin1Char('_'), QStringLiteral("__"));
}

// The name a StatusNotifier host gives the icon (its Title, and its Id) is the application's,
// which Qt takes from the executable, in lower case. Only for such an icon: Qt gives the
// application's name to every X window without a title of its own too, and in the XEmbed area
// the icon and its menu would then carry the main window's title.
std::unique_ptr<QSystemTrayIcon> makeTrayIcon(TrayBackend backend) {
    if (backend == TrayBackend::StatusNotifier)
        QCoreApplication::setApplicationName(
            QString::fromUtf8(kMainWindow.caption.data(), qsizetype(kMainWindow.caption.size())));
    return std::make_unique<QSystemTrayIcon>();
}

}  // namespace

void showCheckMark(QAction* action, bool on, TrayBackend backend) {
    const QSignalBlocker quiet(action);
    // An unchecked checkable entry of Qt's own menu shows an empty box; the Windows menu shows
    // nothing there. A StatusNotifier host is told only the properties an entry has, never
    // those it lost: an entry that stopped being checkable would keep the host's tick. There
    // the entry stays a check mark item, with its state off.
    action->setCheckable(on || backend == TrayBackend::StatusNotifier);
    action->setChecked(on);
}

TrayQt::TrayQt(TrayBackend backend, QObject* parent)
    : QObject(parent), backend_(backend), icon_(makeTrayIcon(backend)) {
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
}

TrayQt::TrayQt(TrayHosts hosts, QObject* parent) : QObject(parent), hosts_(std::move(hosts)) {}

bool TrayQt::makeIcon() {
    if (hosts_.statusNotifier && hosts_.statusNotifier())
        backend_ = TrayBackend::StatusNotifier;
    else if (hosts_.xembed && hosts_.xembed())
        backend_ = TrayBackend::XEmbed;
    else
        return false;
    // Qt chooses its backend here, by the same question as above, once for the process.
    icon_ = makeTrayIcon(backend_);
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
    if (form_) connectIcon();
    return true;
}

bool TrayQt::trayAvailable() const {
    if (!hosts_.statusNotifier && !hosts_.xembed) return QSystemTrayIcon::isSystemTrayAvailable();
    const auto ask = [](const std::function<bool()>& host) { return host && host(); };
    if (!icon_) return ask(hosts_.statusNotifier) || ask(hosts_.xembed);
    return ask(backend_ == TrayBackend::StatusNotifier ? hosts_.statusNotifier : hosts_.xembed);
}

void TrayQt::attach(MainForm& form, MainWindowQt& window) {
    form_ = &form;
    window_ = &window;
    form.trayTip.observe([this](const std::string& tip) {
        if (icon_) icon_->setToolTip(QString::fromStdString(tip));
    });
    buildMenu();
    if (icon_) connectIcon();
}

void TrayQt::connectIcon() {
    // A StatusNotifier host draws the menu itself from the one it is given. In the XEmbed
    // area Qt would open a given menu on its own at the right press, besides the model.
    if (backend_ == TrayBackend::StatusNotifier) icon_->setContextMenu(&menu_);
    if (backend_ == TrayBackend::XEmbed && qApp) qApp->installEventFilter(this);
    forHost_ = backend_ == TrayBackend::StatusNotifier;
    showCaptions();
    // The marks as this kind of tray is to be told them.
    for (std::size_t item = 0; item < kTrayMenu.size() && item < actions_.size(); ++item)
        if (kTrayMenu[item].kind == TrayItemKind::Channel)
            showCheckMark(actions_[item], form_->bank.mnuChannelChecked[kTrayMenu[item].channel],
                          backend_);
}

bool TrayQt::secondRightPress(quint64 timestamp) {
    const auto interval = quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    const bool second =
        lastRightPress_ && timestamp > *lastRightPress_ && timestamp - *lastRightPress_ <= interval;
    // A third press starts the next double click.
    lastRightPress_ = second ? std::nullopt : std::optional<quint64>(timestamp);
    return second;
}

bool TrayQt::eventFilter(QObject* watched, QEvent* event) {
    // Widgets only: the same press passes the window on its way there. A press that Qt takes
    // for the second of a double click reaches an open menu as a double click alone.
    const bool pressed = event->type() == QEvent::MouseButtonPress;
    const bool doubled = event->type() == QEvent::MouseButtonDblClick && watched == &menu_;
    if (!(pressed || doubled) || !form_ || !icon_ || !watched->isWidgetType()) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    const QRect onScreen = icon_->geometry();
    if (!onScreen.isValid() || !onScreen.contains(press->globalPosition().toPoint())) return false;
    const bool right = press->button() == Qt::RightButton;
    if (watched != &menu_) {
        // The icon's own press: Qt reports it as Context (right) once this returns.
        if (right) rightDoubleClick_ = secondRightPress(press->timestamp());
        return false;
    }
    // The open menu holds the pointer and takes the press, though it is the icon's: it closes
    // the menu and can never choose an item.
    menu_.setAttribute(Qt::WA_NoMouseReplay);
    menu_.hide();
    if (right && (secondRightPress(press->timestamp()) || doubled)) {
        lastRightPress_.reset();
        form_->trayCallback(kWmRButtonDblClk);
    }
    return true;
}

void TrayQt::buildMenu() {
    for (std::size_t item = 0; item < kTrayMenu.size(); ++item) {
        const TrayItemSpec& spec = kTrayMenu[item];
        if (spec.kind == TrayItemKind::Separator) {
            actions_.push_back(menu_.addSeparator());
            continue;
        }
        QAction* a = menu_.addAction(
            QString::fromUtf8(spec.initialCaption.data(), qsizetype(spec.initialCaption.size())));
        actions_.push_back(a);
        connect(a, &QAction::triggered, this, [this, item, a] {
            form_->trayMenuChosen(item);
            // Qt flips a checkable entry by itself; the model's mark is the one that counts.
            const TrayItemSpec& chosen = kTrayMenu[item];
            if (chosen.kind == TrayItemKind::Channel)
                showCheckMark(a, form_->bank.mnuChannelChecked[chosen.channel], backend_);
        });
        if (spec.kind != TrayItemKind::Channel) continue;
        QPointer<QAction> target(a);
        // An "&" in a name is shown as the platform shows it.
        auto caption = [this, target](const std::string& c) {
            if (target) target->setText(shownCaption(c));
        };
        caption(form_->mnuChannelCaption[spec.channel]);
        form_->mnuChannelCaption[spec.channel].observe(caption);
        auto check = [this, target](bool on) {
            if (target) showCheckMark(target.data(), on, backend_);
        };
        check(form_->bank.mnuChannelChecked[spec.channel]);
        form_->bank.mnuChannelChecked[spec.channel].observe(check);
    }
    // Qt's own menu, popped up for a host that cannot draw one, shows the captions as they are.
    connect(&menu_, &QMenu::aboutToHide, this, [this] {
        if (backend_ != TrayBackend::StatusNotifier || !icon_ || forHost_) return;
        forHost_ = true;
        showCaptions();
    });
}

QString TrayQt::shownCaption(const std::string& caption) const {
    const QString text = QString::fromStdString(caption);
    return forHost_ ? hostCaption(text) : text;
}

void TrayQt::showCaptions() {
    if (!form_) return;
    for (std::size_t item = 0; item < kTrayMenu.size() && item < actions_.size(); ++item)
        if (kTrayMenu[item].kind == TrayItemKind::Channel)
            actions_[item]->setText(
                shownCaption(form_->mnuChannelCaption[kTrayMenu[item].channel]));
}

void TrayQt::activated(QSystemTrayIcon::ActivationReason reason) {
    if (!form_) return;
    switch (reason) {
        case QSystemTrayIcon::DoubleClick:
            form_->trayCallback(kWmLButtonDblClk);
            break;
        case QSystemTrayIcon::Trigger:
            // A StatusNotifier host's "activate" is its double click; in the XEmbed area a
            // Trigger is a single left press, which does nothing.
            if (backend_ == TrayBackend::StatusNotifier) form_->trayCallback(kWmLButtonDblClk);
            break;
        case QSystemTrayIcon::Context:
            if (backend_ == TrayBackend::XEmbed && rightDoubleClick_) {
                rightDoubleClick_ = false;
                menu_.hide();
                form_->trayCallback(kWmRButtonDblClk);
                break;
            }
            form_->trayCallback(kWmRButtonDown);
            break;
        default:
            break;
    }
}

std::uint32_t TrayQt::registerWindowMessage(const std::string& name) {
    const auto [it, added] = messages_.try_emplace(
        name, kFirstRegisteredMessage + static_cast<std::uint32_t>(messages_.size()));
    return it->second;
}

bool TrayQt::notifyIcon(std::uint32_t message, const TrayIconData& data) {
    const auto look = [this, &data] {
        icon_->setIcon(data.hIcon == kMarkedIconHandle ? kanalwerkIconMarked() : kanalwerkIcon());
        // The record has room for the program's name and one notice; the tip here has room for
        // every notice and the channels that are on.
        icon_->setToolTip(form_ ? QString::fromStdString(form_->trayTip) : tipOf(data));
    };
    if (message == kNimModify) {
        if (!icon_) return false;
        look();
        return icon_->isVisible();
    }
    if (message == kNimAdd) {
        // Without a tray no icon is made, so that a tray of the other kind can still get it.
        if (!icon_ && !makeIcon()) return false;
        look();
        icon_->show();
        // Told once the event loop runs: only then is the icon in its tray and able to show a
        // message.
        QTimer::singleShot(0, this, [this] {
            if (report_)
                report_->iconAdded([this](const std::string& text) { return balloon(text); });
        });
        return trayAvailable();
    }
    if (message == kNimDelete) {
        if (icon_) icon_->hide();
        return true;
    }
    return false;
}

bool TrayQt::balloon(const std::string& text) {
    if (!icon_ || !icon_->isVisible() || !trayAvailable()) return false;
    icon_->showMessage(QStringLiteral("Kanalwerk"), QString::fromStdString(text),
                       QSystemTrayIcon::Warning);
    return true;
}

void TrayQt::hideFromTaskList() {
    if (window_) window_->leaveOutOfTaskBar();
}

void TrayQt::popUpTrayMenu() {
    // A StatusNotifier host asks for this only when it cannot draw the menu it was given.
    if (forHost_) {
        forHost_ = false;
        showCaptions();
    }
    menu_.popup(QCursor::pos());
}

}  // namespace kw
