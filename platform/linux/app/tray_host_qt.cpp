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
    if (!registered.isValid() || !registered.value()) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kStatusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kStatusNotifierWatcher)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    // A hung watcher must not hold up the start for long.
    const QDBusReply<QDBusVariant> host = QDBusConnection(bus).call(get, QDBus::Block, 2000);
    return host.isValid() && host.value().variant().toBool();
}

TrayHostQt::TrayHostQt(std::function<void()> onAppeared, const QDBusConnection& bus,
                       QObject* parent)
    : QObject(parent),
      onAppeared_(std::move(onAppeared)),
      watcher_(new QDBusServiceWatcher(QString::fromLatin1(kStatusNotifierWatcher), bus,
                                       QDBusServiceWatcher::WatchForRegistration, this)) {
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (onAppeared_) onAppeared_();
    });
}

}  // namespace kw
