#include "platform/linux/app/control_service_qt.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QStringList>
#include <optional>
#include <ostream>

#include "main/app/main_form.hpp"

namespace kw {
namespace {

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

const char* const kInterfaceXml =
    "  <interface name=\"de.kanalwerk.Kanalwerk\">\n"
    "    <method name=\"SetChannel\">\n"
    "      <arg name=\"channel\" type=\"u\" direction=\"in\"/>\n"
    "      <arg name=\"on\" type=\"b\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"Toggle\">\n"
    "      <arg name=\"channel\" type=\"u\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <method name=\"AllOn\"/>\n"
    "    <method name=\"AllOff\"/>\n"
    "    <method name=\"SetOutput\">\n"
    "      <arg name=\"output\" type=\"y\" direction=\"in\"/>\n"
    "    </method>\n"
    "    <property name=\"Output\" type=\"y\" access=\"read\"/>\n"
    "    <property name=\"Channels\" type=\"ab\" access=\"read\"/>\n"
    "    <property name=\"Names\" type=\"as\" access=\"read\"/>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Properties\">\n"
    "    <method name=\"Get\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"property_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"value\" type=\"v\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <method name=\"GetAll\">\n"
    "      <arg name=\"interface_name\" type=\"s\" direction=\"in\"/>\n"
    "      <arg name=\"properties\" type=\"a{sv}\" direction=\"out\"/>\n"
    "    </method>\n"
    "    <signal name=\"PropertiesChanged\">\n"
    "      <arg name=\"interface_name\" type=\"s\"/>\n"
    "      <arg name=\"changed_properties\" type=\"a{sv}\"/>\n"
    "      <arg name=\"invalidated_properties\" type=\"as\"/>\n"
    "    </signal>\n"
    "  </interface>\n"
    "  <interface name=\"org.freedesktop.DBus.Introspectable\">\n"
    "    <method name=\"Introspect\">\n"
    "      <arg name=\"xml_data\" type=\"s\" direction=\"out\"/>\n"
    "    </method>\n"
    "  </interface>\n";

QString error(const char* name) {
    return QStringLiteral("org.freedesktop.DBus.Error.") + QLatin1String(name);
}

int channelIndex(const QVariant& v, bool& ok) {
    const std::optional<int> index = channelIndexFromNumber(v.toUInt(&ok));
    ok = ok && index.has_value();
    return index.value_or(-1);
}

}  // namespace

QVariantMap controlProperties(const RelayState& state) {
    // A list of booleans, not of variants, so that the bus says "ab".
    QList<bool> channels;
    QStringList names;
    for (int i = 0; i < kChannels; ++i) {
        channels << state.on[i];
        names << QString::fromStdString(state.names[i]);
    }
    QVariantMap properties;
    properties.insert(QStringLiteral("Output"), QVariant::fromValue(uchar(state.output)));
    properties.insert(QStringLiteral("Channels"), QVariant::fromValue(channels));
    properties.insert(QStringLiteral("Names"), names);
    return properties;
}

ControlServiceQt::ControlServiceQt(MainForm& form, QDBusConnection bus, std::ostream& log)
    : form_(form), bus_(std::move(bus)), log_(log) {
    watchRelayState(form_, [this] { changed(); });
}

ControlServiceQt::~ControlServiceQt() {
    if (!registered_) return;
    bus_.unregisterObject(QString::fromLatin1(kControlBusPath));
    bus_.unregisterService(QString::fromLatin1(kControlBusName));
}

bool ControlServiceQt::start() {
    if (!bus_.isConnected()) return false;
    announced_ = controlProperties(relayState(form_));
    if (!bus_.registerVirtualObject(QString::fromLatin1(kControlBusPath), this)) {
        log_ << "kanalwerk: Sitzungsbus: " + std::string(kControlBusPath) +
                    " lässt sich nicht anmelden; Befehle aus Skripten erreichen dieses Kanalwerk "
                    "nicht\n"
             << std::flush;
        return false;
    }
    registered_ = true;
    // Not queued behind another owner: a name that is someone else's stays theirs, and this
    // program says so instead of waiting for it.
    QDBusConnectionInterface* daemon = bus_.interface();
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
        daemon->registerService(QString::fromLatin1(kControlBusName),
                                QDBusConnectionInterface::DontQueueService,
                                QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        const QString owner = daemon->serviceOwner(QString::fromLatin1(kControlBusName));
        log_ << "kanalwerk: Sitzungsbus: der Name " + std::string(kControlBusName) +
                    " gehört schon einem anderen Programm (" + owner.toStdString() +
                    "); Befehle aus Skripten erreichen dieses Kanalwerk nicht\n"
             << std::flush;
        bus_.unregisterObject(QString::fromLatin1(kControlBusPath));
        registered_ = false;
        return false;
    }
    return true;
}

QString ControlServiceQt::introspect(const QString&) const {
    return QString::fromLatin1(kInterfaceXml);
}

bool ControlServiceQt::fromThisUser(const QDBusMessage& message) {
    // The bus daemon's word on the caller, not anything the caller says of itself.
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(message.service());
    return uid.isValid() && uid.value() == getuid();
}

bool ControlServiceQt::handleMessage(const QDBusMessage& message,
                                     const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const auto answer = [&](const QDBusMessage& reply) {
        connection.send(reply);
        return true;
    };
    const auto refuse = [&](const char* name, const QString& text) {
        return answer(message.createErrorReply(error(name), text));
    };
    if (!fromThisUser(message))
        return refuse("AccessDenied", QStringLiteral("Kanalwerk nimmt nur Befehle seines eigenen "
                                                     "Benutzers an"));
    const QString iface = message.interface();
    const QString member = message.member();
    const QVariantList args = message.arguments();
    const QString signature = message.signature();

    if (iface == QLatin1String(kIntrospectable) && member == QLatin1String("Introspect")) {
        return answer(message.createReply(
            QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object "
                           "Introspection 1.0//EN\"\n"
                           " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
                           "<node>\n") +
            QString::fromLatin1(kInterfaceXml) + QStringLiteral("</node>\n")));
    }
    if (iface == QLatin1String(kPropertiesInterface)) {
        const QVariantMap properties = controlProperties(relayState(form_));
        if (member == QLatin1String("GetAll") && signature == QLatin1String("s")) {
            if (args[0].toString() != QLatin1String(kControlBusInterface))
                return answer(message.createReply(QVariant::fromValue(QVariantMap())));
            return answer(message.createReply(properties));
        }
        if (member == QLatin1String("Get") && signature == QLatin1String("ss")) {
            const auto it = properties.find(args[1].toString());
            if (args[0].toString() != QLatin1String(kControlBusInterface) || it == properties.end())
                return refuse(
                    "UnknownProperty",
                    QStringLiteral("Diese Eigenschaft gibt es nicht: ") + args[1].toString());
            return answer(message.createReply(QVariant::fromValue(QDBusVariant(it.value()))));
        }
        if (member == QLatin1String("Set"))
            return refuse("PropertyReadOnly",
                          QStringLiteral("Die Eigenschaften sind nur zu lesen; zum Schalten "
                                         "dienen SetChannel, Toggle, AllOn, AllOff und SetOutput"));
        return refuse("UnknownMethod", QStringLiteral("Unbekannte Methode ") + member);
    }
    if (!iface.isEmpty() && iface != QLatin1String(kControlBusInterface))
        return refuse("UnknownInterface", QStringLiteral("Unbekannte Schnittstelle ") + iface);

    ControlCommand command;
    using Kind = ControlCommand::Kind;
    bool ok = true;
    if (member == QLatin1String("SetChannel") && signature == QLatin1String("ub")) {
        command.channel = channelIndex(args[0], ok);
        command.kind = args[1].toBool() ? Kind::On : Kind::Off;
    } else if (member == QLatin1String("Toggle") && signature == QLatin1String("u")) {
        command.channel = channelIndex(args[0], ok);
        command.kind = Kind::Toggle;
    } else if (member == QLatin1String("AllOn") && signature.isEmpty()) {
        command.kind = Kind::AllOn;
    } else if (member == QLatin1String("AllOff") && signature.isEmpty()) {
        command.kind = Kind::AllOff;
    } else if (member == QLatin1String("SetOutput") && signature == QLatin1String("y")) {
        command.kind = Kind::Output;
        command.text = std::to_string(args[0].toUInt());
    } else if (member == QLatin1String("SetChannel") || member == QLatin1String("Toggle") ||
               member == QLatin1String("AllOn") || member == QLatin1String("AllOff") ||
               member == QLatin1String("SetOutput")) {
        return refuse("InvalidArgs", QStringLiteral("Falsche Argumente für ") + member +
                                         QStringLiteral(" (") + signature + QStringLiteral(")"));
    } else {
        return refuse("UnknownMethod", QStringLiteral("Unbekannte Methode ") + member);
    }
    if (!ok) return refuse("InvalidArgs", QStringLiteral("Kanäle gibt es von 1 bis 8"));
    if (!form_.controlAdmission.admit(command))
        return refuse("Failed", form_.controlAdmission.closed() && !form_.ended()
                                    ? QStringLiteral("Kanalwerk übergibt die Relais für den "
                                                     "Standby an Ruhewacht")
                                    : QStringLiteral("Kanalwerk wird gerade beendet"));
    return answer(message.createReply());
}

void ControlServiceQt::changed() {
    if (announcing_ || !registered_) return;
    announcing_ = true;
    // After the event: a blink tick or "Alle einschalten" changes several things, announced as one.
    QMetaObject::invokeMethod(
        this, [this] { announce(); }, Qt::QueuedConnection);
}

void ControlServiceQt::announce() {
    announcing_ = false;
    const QVariantMap now = controlProperties(relayState(form_));
    QVariantMap changes;
    for (auto it = now.begin(); it != now.end(); ++it)
        if (announced_.value(it.key()) != it.value()) changes.insert(it.key(), it.value());
    announced_ = now;
    if (changes.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kControlBusPath),
                                                     QString::fromLatin1(kPropertiesInterface),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kControlBusInterface) << changes << QStringList();
    bus_.send(signal);
}

}  // namespace kw
