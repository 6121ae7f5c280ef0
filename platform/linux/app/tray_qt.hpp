// The shell on Qt: the notification-area icon with its pop-up menu, the task bar entry, and
// registered message numbers.
#pragma once

#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/tray_report.hpp"
#include "platform/shell.hpp"

namespace kw {

class MainWindowQt;

// How Qt shows the icon in this process (it decides once, see statusNotifierHostPresent).
enum class TrayBackend {
    XEmbed,          // X11 notification area: double clicks reported, our menu on the right press
    StatusNotifier,  // a D-Bus host: a single "activate" instead of double clicks, host's menu
};

// A channel's mark in the menu: shown while the channel is on, nothing at all while it is off.
void showCheckMark(QAction* action, bool on, TrayBackend backend);

// Whether a tray of each kind serves icons now, asked without Qt: Qt's own question settles its
// choice of backend for the life of the process.
struct TrayHosts {
    std::function<bool()> statusNotifier;
    std::function<bool()> xembed;
};

class TrayQt : public QObject, public ShellService {
public:
    // The icon in the given kind of tray, made at once.
    explicit TrayQt(TrayBackend backend, QObject* parent = nullptr);
    // The icon made by the first add that finds a tray, in the kind found then: a panel that
    // comes up later (in the -wait pause, say) gets it in its own kind.
    explicit TrayQt(TrayHosts hosts, QObject* parent = nullptr);

    // The menu and the icon's events go to the form; the window is the one left out of the
    // task bar. Call once, before the form loads.
    void attach(MainForm& form, MainWindowQt& window);

    // Stable per name, in the range Windows gives registered messages.
    std::uint32_t registerWindowMessage(const std::string& name) override;
    bool notifyIcon(std::uint32_t message, const TrayIconData& data) override;
    void hideFromTaskList() override;
    void popUpTrayMenu() override;

    // In the XEmbed area the icon's presses pass here first: Qt reports no right double click,
    // and with the menu open a press on the icon would go to the menu lying over it.
    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether the icon can be shown: a tray of its kind is there (of any kind before it exists).
    bool trayAvailable() const;
    // Whether news of a tray of this kind concerns the icon: Qt keeps the kind it was made in.
    bool serves(TrayBackend kind) const { return !icon_ || backend_ == kind; }
    // The reports that wait for the icon are told of each add, once it can show a message.
    void reportTo(TrayReport& report) { report_ = &report; }
    // A warning at the icon under the program's name; false while no icon is in a tray.
    bool balloon(const std::string& text);
    // Null until the icon is made.
    QSystemTrayIcon* shownIcon() { return icon_.get(); }
    QSystemTrayIcon& icon() { return *icon_; }
    QMenu& menu() { return menu_; }
    // The menu entry of one item of kTrayMenu, separators included.
    QAction* action(std::size_t item) const {
        return item < actions_.size() ? actions_[item] : nullptr;
    }

private:
    bool makeIcon();
    void connectIcon();
    void buildMenu();
    // A channel item's caption as the one who draws the menu reads it.
    QString shownCaption(const std::string& caption) const;
    void showCaptions();
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Whether a right press on the icon at this X time is the second of a double click.
    bool secondRightPress(quint64 timestamp);

    TrayHosts hosts_;
    TrayBackend backend_ = TrayBackend::XEmbed;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QMenu menu_;
    std::vector<QAction*> actions_;
    MainForm* form_ = nullptr;
    MainWindowQt* window_ = nullptr;
    std::map<std::string, std::uint32_t> messages_;
    std::optional<quint64> lastRightPress_;  // X time of the last right press on the icon
    bool rightDoubleClick_ = false;          // the press Qt is reporting as Context is one
    TrayReport* report_ = nullptr;
    bool forHost_ = false;  // the captions are in the form a StatusNotifier host reads
};

}  // namespace kw
