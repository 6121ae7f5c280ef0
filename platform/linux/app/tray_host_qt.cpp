/*
 * Answers on request whether a tray host is there, and reports later changes through callbacks.
 * statusNotifierHostPresent() asks the bus and blocks for the answer; TrayHostQt listens to the
 * ownership of the watcher's name and to the watcher's own signal, and both can lead to
 * onAppeared.
 */
#include "platform/linux/app/tray_host_qt.hpp"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace kw {

bool statusNotifierHostPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> registered =
        bus.interface()->isServiceRegistered(kStatusNotifierWatcher);
    // Without an owner for the name, the call below could make the bus try to start the service.
    if (!registered.isValid() || !registered.value()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kStatusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kStatusNotifierWatcher)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    // A hung watcher must not hold up the start for long.
    const QDBusReply<QDBusVariant> host = QDBusConnection(bus).call(get, QDBus::Block, 2000);
    // An error or a timeout after 2000 ms counts as no host.
    return host.isValid() && host.value().variant().toBool();
}

TrayHostQt::TrayHostQt(std::function<void()> onAppeared, const QDBusConnection& bus,
                       QObject* parent, std::function<void()> onGone)
    : QObject(parent),
      onAppeared_(std::move(onAppeared)),
      onGone_(std::move(onGone)),
      watcher_(new QDBusServiceWatcher(QString::fromLatin1(kStatusNotifierWatcher), bus,
                                       QDBusServiceWatcher::WatchForOwnerChange, this)) {
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (onAppeared_) onAppeared_();
    });
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
        if (onGone_) onGone_();
    });
    // A watcher may take its name before the panel's host registers with it; the tray is
    // there once the host is.
    QDBusConnection(bus).connect(QString(), QStringLiteral("/StatusNotifierWatcher"),
                                 QString::fromLatin1(kStatusNotifierWatcher),
                                 QStringLiteral("StatusNotifierHostRegistered"), this,
                                 SLOT(hostRegistered()));
}

// After a shell restart the name and then the host may each run onAppeared, so the callback must
// bear being called twice. This is a slot because QDBusConnection::connect() takes its receiver by
// name.
void TrayHostQt::hostRegistered() {
    if (onAppeared_) onAppeared_();
}

}  // namespace kw
