#include "platform/linux/app/tray_host_qt.hpp"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QXmlStreamReader>

namespace kw {

bool statusNotifierHostPresent(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    const QDBusReply<bool> registered =
        bus.interface()->isServiceRegistered(kStatusNotifierWatcher);
    if (!registered.isValid() || !registered.value()) return false;
    // Qt takes the watcher only through the interface its introspection lists with the
    // property, and falls back to the XEmbed area otherwise: a watcher that answers the
    // property but not so would leave the window hidden with no icon anywhere. The same
    // question here, though with a bound: a hung watcher must not hold up the start for long.
    QDBusMessage introspect = QDBusMessage::createMethodCall(
        kStatusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"));
    const QDBusReply<QString> xml = QDBusConnection(bus).call(introspect, QDBus::Block, 2000);
    if (!xml.isValid() || !listsHostProperty(xml.value())) return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        kStatusNotifierWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QString::fromLatin1(kStatusNotifierWatcher)
        << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> host = QDBusConnection(bus).call(get, QDBus::Block, 2000);
    return host.isValid() && host.value().variant().toBool();
}

bool listsHostProperty(const QString& introspection) {
    QXmlStreamReader xml(introspection);
    bool inWatcher = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("interface"))
            inWatcher = xml.attributes().value(QLatin1String("name")) ==
                        QLatin1String(kStatusNotifierWatcher);
        else if (xml.isEndElement() && xml.name() == QLatin1String("interface"))
            inWatcher = false;
        else if (inWatcher && xml.isStartElement() && xml.name() == QLatin1String("property") &&
                 xml.attributes().value(QLatin1String("name")) ==
                     QLatin1String("IsStatusNotifierHostRegistered"))
            return true;
    }
    return false;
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
