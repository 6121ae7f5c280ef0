#include "platform/linux/app/tray_qt.hpp"

#include <QCursor>
#include <QPointer>
#include <QSignalBlocker>
#include <algorithm>

#include "main/text/cp1252.hpp"
#include "platform/linux/app/app_icon_qt.hpp"
#include "platform/linux/app/main_window_qt.hpp"

namespace kw {
namespace {

constexpr std::uint32_t kFirstRegisteredMessage = 0xC000;

QString tipOf(const TrayIconData& data) {
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), '\0');
    return QString::fromStdString(cp1252ToUtf8(std::string(data.szTip.begin(), end)));
}

}  // namespace

TrayQt::TrayQt(TrayBackend backend, QObject* parent) : QObject(parent), backend_(backend) {
    connect(&icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { activated(reason); });
}

void TrayQt::attach(MainForm& form, MainWindowQt& window) {
    form_ = &form;
    window_ = &window;
    buildMenu();
    // A StatusNotifier host draws the menu itself from the one it is given. In the XEmbed
    // area Qt would open a given menu on its own at the right press, besides the model.
    if (backend_ == TrayBackend::StatusNotifier) icon_.setContextMenu(&menu_);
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
            if (chosen.kind == TrayItemKind::Channel) {
                const QSignalBlocker quiet(a);
                a->setChecked(form_->bank.mnuChannelChecked[chosen.channel]);
            }
        });
        if (spec.kind != TrayItemKind::Channel) continue;
        a->setCheckable(true);
        QPointer<QAction> target(a);
        // Captions go in unescaped: an "&" in a name is shown as the platform shows it.
        auto caption = [target](const std::string& c) {
            if (target) target->setText(QString::fromStdString(c));
        };
        caption(form_->mnuChannelCaption[spec.channel]);
        form_->mnuChannelCaption[spec.channel].observe(caption);
        auto check = [target](bool on) {
            if (!target) return;
            const QSignalBlocker quiet(target.data());
            target->setChecked(on);
        };
        check(form_->bank.mnuChannelChecked[spec.channel]);
        form_->bank.mnuChannelChecked[spec.channel].observe(check);
    }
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
    if (message == kNimAdd) {
        icon_.setIcon(kanalwerkIcon());
        icon_.setToolTip(tipOf(data));
        icon_.show();
        return QSystemTrayIcon::isSystemTrayAvailable();
    }
    if (message == kNimDelete) {
        icon_.hide();
        return true;
    }
    return false;
}

void TrayQt::hideFromTaskList() {
    if (window_) window_->leaveOutOfTaskBar();
}

void TrayQt::popUpTrayMenu() {
    // A StatusNotifier host asks for this only when it cannot draw the menu it was given.
    menu_.popup(QCursor::pos());
}

}  // namespace kw
