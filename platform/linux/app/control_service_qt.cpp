#include "platform/linux/app/control_service_qt.hpp"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <ostream>

#include "main/app/control_table.hpp"
#include "main/app/main_form.hpp"
#include "main/mqtt/mqtt_rules.hpp"

namespace kw {
namespace {

constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* kIntrospectable = "org.freedesktop.DBus.Introspectable";

// The standard interfaces the object answers besides its own.
const char* const kStandardXml =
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

QString interfaceXml() {
    return QString::fromStdString(controlBusInterfaceXml(kControlBusInterface)) +
           QString::fromLatin1(kStandardXml);
}

}  // namespace

QVariant controlProperty(const RelayState& state, std::string_view name) {
    if (name == "Output") return QVariant::fromValue(uchar(state.output));
    if (name == "Channels") {
        // A list of booleans, not of variants, so that the bus says "ab".
        QList<bool> channels;
        for (int i = 0; i < kChannels; ++i)
            channels << state.on[i];
        return QVariant::fromValue(channels);
    }
    if (name == "Names") {
        QStringList names;
        for (int i = 0; i < kChannels; ++i)
            names << QString::fromStdString(state.names[i]);
        return names;
    }
    // The record the broker holds too.
    if (name == "Card") return QString::fromStdString(cardRecord(state.card));
    return {};
}

QVariantMap controlProperties(const RelayState& state) {
    QVariantMap properties;
    for (const ControlBusProperty& property : controlBusProperties())
        properties.insert(
            QString::fromLatin1(property.name.data(), static_cast<qsizetype>(property.name.size())),
            controlProperty(state, property.name));
    return properties;
}

ControlServiceQt::ControlServiceQt(MainForm& form, TimerService& timers, QDBusConnection bus,
                                   std::ostream& log)
    : form_(form),
      bus_(std::move(bus)),
      log_(log),
      announcer_(form, timers,
                 [this](const RelayState& said, const RelayState& now) { announce(said, now); }) {}

ControlServiceQt::~ControlServiceQt() {
    if (!registered_) return;
    bus_.unregisterObject(QString::fromLatin1(kControlBusPath));
    bus_.unregisterService(QString::fromLatin1(kControlBusName));
}

bool ControlServiceQt::start() {
    if (!bus_.isConnected()) return false;
    if (!bus_.registerVirtualObject(QString::fromLatin1(kControlBusPath), this)) {
        log_ << "kanalwerk: Sitzungsbus: " + std::string(kControlBusPath) +
                    " lässt sich nicht anmelden; Befehle aus Skripten erreichen dieses Kanalwerk "
                    "nicht\n"
             << std::flush;
        return false;
    }
    registered_ = true;
    // Before the first caller is remembered: a caller that goes away is forgotten.
    watchingNames_ = bus_.connect(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameOwnerChanged"), this,
        SLOT(nameOwnerChanged(QString, QString, QString)));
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
    return interfaceXml();
}

void ControlServiceQt::answerProperties(const QDBusMessage& message,
                                        const QDBusConnection& connection) const {
    const QVariantList args = message.arguments();
    const QVariantMap properties = controlProperties(relayState(form_));
    if (message.member() == QLatin1String("GetAll")) {
        connection.send(args[0].toString() != QLatin1String(kControlBusInterface)
                            ? message.createReply(QVariant::fromValue(QVariantMap()))
                            : message.createReply(properties));
        return;
    }
    const auto it = properties.find(args[1].toString());
    if (args[0].toString() != QLatin1String(kControlBusInterface) || it == properties.end()) {
        connection.send(message.createErrorReply(
            error("UnknownProperty"),
            QStringLiteral("Diese Eigenschaft gibt es nicht: ") + args[1].toString()));
        return;
    }
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(it.value()))));
}

bool ControlServiceQt::fromThisUser(const QDBusMessage& message) {
    const QString caller = message.service();
    const auto it = uids_.constFind(caller);
    if (it != uids_.cend()) return it.value() == getuid();
    // The bus daemon's word on the caller, not anything the caller says of itself.
    const QDBusReply<uint> uid = bus_.interface()->serviceUid(caller);
    if (!uid.isValid()) return false;
    // A unique name is the bus daemon's and never given twice, so what it says of one stays
    // true while the name lives; once the name is gone it is forgotten. Well-known names can
    // change hands and are asked every time.
    if (watchingNames_ && caller.startsWith(QLatin1Char(':'))) {
        if (uids_.size() >= kRememberedCallers) uids_.clear();
        uids_.insert(caller, uid.value());
    }
    return uid.value() == getuid();
}

void ControlServiceQt::nameOwnerChanged(const QString& name, const QString&,
                                        const QString& newOwner) {
    if (newOwner.isEmpty()) uids_.remove(name);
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
            interfaceXml() + QStringLiteral("</node>\n")));
    }
    if (iface == QLatin1String(kPropertiesInterface)) {
        const bool getAll = member == QLatin1String("GetAll") && signature == QLatin1String("s");
        const bool get = member == QLatin1String("Get") && signature == QLatin1String("ss");
        if (getAll || get) {
            // Asked after commands, answered once they reached the card: a -query at its place
            // among the switches tells what the commands before it did.
            QPointer<ControlServiceQt> self(this);
            form_.controlAdmission.whenIdle([self, message, connection] {
                if (self) self->answerProperties(message, connection);
            });
            return true;
        }
        if (member == QLatin1String("Set"))
            return refuse("PropertyReadOnly",
                          QStringLiteral("Die Eigenschaften sind nur zu lesen; zum Schalten "
                                         "dienen SetChannel, Toggle, AllOn, AllOff, SetOutput "
                                         "und Pulse"));
        return refuse("UnknownMethod", QStringLiteral("Unbekannte Methode ") + member);
    }
    if (!iface.isEmpty() && iface != QLatin1String(kControlBusInterface))
        return refuse("UnknownInterface", QStringLiteral("Unbekannte Schnittstelle ") + iface);

    // The bus's values as whole numbers; the table decides what they mean.
    BusCall call;
    const std::string memberText = member.toStdString();
    const std::string signatureText = signature.toStdString();
    call.member = memberText;
    call.signature = signatureText;
    for (const QVariant& arg : args)
        call.args.push_back(arg.typeId() == QMetaType::Bool ? (arg.toBool() ? 1u : 0u)
                                                            : arg.toUInt());
    const BusDispatch dispatch = controlBusDispatch(call);
    if (!dispatch.command)
        return refuse(dispatch.error.c_str(), QString::fromStdString(dispatch.text));
    const ControlCommand& command = *dispatch.command;
    if (!form_.controlAdmission.admit(command))
        return refuse("Failed", form_.controlAdmission.closed() && !form_.ended()
                                    ? QStringLiteral("Kanalwerk übergibt die Relais für den "
                                                     "Standby an Ruhewacht")
                                    : QStringLiteral("Kanalwerk wird gerade beendet"));
    return answer(message.createReply());
}

void ControlServiceQt::announce(const RelayState& said, const RelayState& now) {
    if (!registered_) return;
    const std::vector<std::string_view> names = changedBusProperties(said, now);
    if (names.empty()) return;
    // Only what changed is built: a blink tick changes Output and Channels, never the names.
    QVariantMap changes;
    for (const std::string_view name : names)
        changes.insert(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())),
                       controlProperty(now, name));
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kControlBusPath),
                                                     QString::fromLatin1(kPropertiesInterface),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QString::fromLatin1(kControlBusInterface) << changes << QStringList();
    bus_.send(signal);
}

}  // namespace kw
