// The StatusNotifierItem tray host on the session bus: whether one serves the icon, when one
// appears (again, after the desktop shell restarted) and when it goes.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>

class QDBusServiceWatcher;

namespace kw {

inline constexpr char kStatusNotifierWatcher[] = "org.kde.StatusNotifierWatcher";

// The question Qt asks once per process to choose its tray: a registered watcher with a host.
// Qt then shows the icon through the host (which reports no double click and draws the menu
// itself); otherwise it docks an XEmbed icon into the X11 notification area.
// Asked as Qt asks it: the watcher's interface with that property in its introspection, then
// the property; the program decides by the same answer as Qt, once the icon is made.
bool statusNotifierHostPresent(const QDBusConnection& bus = QDBusConnection::sessionBus());
// Whether an introspection lists the watcher's interface with IsStatusNotifierHostRegistered.
bool listsHostProperty(const QString& introspection);

class TrayHostQt : public QObject {
    Q_OBJECT

public:
    // onAppeared runs each time a watcher registers on the bus or a host with it: the shell's
    // tray came (back). onGone runs when the watcher's name is left without an owner.
    TrayHostQt(std::function<void()> onAppeared,
               const QDBusConnection& bus = QDBusConnection::sessionBus(),
               QObject* parent = nullptr, std::function<void()> onGone = {});

private slots:
    void hostRegistered();

private:
    std::function<void()> onAppeared_;
    std::function<void()> onGone_;
    QDBusServiceWatcher* watcher_;
};

}  // namespace kw
