#include "platform/linux/app/control_handover_qt.hpp"

#include <unistd.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QStringList>
#include <QThread>
#include <optional>
#include <ostream>
#include <vector>

#include "main/app/control_switches.hpp"
#include "platform/linux/app/control_service_qt.hpp"

namespace kw {
namespace {

// The running program may still be between taking its lock and taking its name.
constexpr int kNameWaitMs = 3000;
// Longer than the start-up's pause of -wait, during which the running program answers nothing.
constexpr int kCallTimeoutMs = 30000;

// None for a command that cannot be said: nothing is sent in its place.
std::optional<QDBusMessage> callFor(const QString& owner, const ControlCommand& command) {
    using Kind = ControlCommand::Kind;
    const auto call = [&owner](const char* method) {
        return QDBusMessage::createMethodCall(owner, QString::fromLatin1(kControlBusPath),
                                              QString::fromLatin1(kControlBusInterface),
                                              QString::fromLatin1(method));
    };
    const uint channel = static_cast<uint>(command.channel + 1);
    switch (command.kind) {
        case Kind::On:
        case Kind::Off:
            return call("SetChannel") << channel << (command.kind == Kind::On);
        case Kind::Toggle:
            return call("Toggle") << channel;
        case Kind::AllOn:
            return call("AllOn");
        case Kind::AllOff:
            return call("AllOff");
        case Kind::Output: {
            const auto byte = outputSwitchByte(command.text);
            if (!byte) return std::nullopt;
            return call("SetOutput") << QVariant::fromValue(static_cast<uchar>(*byte));
        }
        case Kind::Pulse:
            return call("Pulse") << channel << static_cast<uint>(command.milliseconds);
    }
    return std::nullopt;
}

bool stateFrom(const QVariantMap& properties, RelayState& state) {
    const QVariant output = properties.value(QStringLiteral("Output"));
    const QVariant channels = properties.value(QStringLiteral("Channels"));
    const QVariant names = properties.value(QStringLiteral("Names"));
    if (!output.isValid() || !channels.isValid() || !names.isValid()) return false;
    QList<bool> on;
    if (channels.canConvert<QDBusArgument>())
        qvariant_cast<QDBusArgument>(channels) >> on;
    else
        on = channels.value<QList<bool>>();
    const QStringList texts = names.toStringList();
    if (on.size() != kChannels || texts.size() != kChannels) return false;
    state.output = static_cast<std::uint8_t>(output.toUInt());
    for (int i = 0; i < kChannels; ++i) {
        state.on[i] = on[i];
        state.names[i] = texts[i].toStdString();
    }
    return true;
}

}  // namespace

int handOverOnSessionBus(const ControlSwitches& control, std::ostream& out, std::ostream& err) {
    const auto fail = [&err](int code, const std::string& why) {
        err << "kanalwerk: " + why + '\n' << std::flush;
        return code;
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return fail(3, "läuft, aber kein Sitzungsbus ist erreichbar (" +
                           bus.lastError().message().toStdString() + "); nichts wurde übergeben");
    QDBusConnectionInterface* daemon = bus.interface();
    const QString name = QString::fromLatin1(kControlBusName);
    QString owner;
    QElapsedTimer waited;
    waited.start();
    while (true) {
        const QDBusReply<QString> reply = daemon->serviceOwner(name);
        if (reply.isValid() && !reply.value().isEmpty()) {
            owner = reply.value();
            break;
        }
        if (waited.elapsed() >= kNameWaitMs)
            return fail(3, "läuft, antwortet aber nicht auf dem Sitzungsbus dieser Sitzung (" +
                               std::string(kControlBusName) +
                               "; vielleicht in einer anderen Sitzung); nichts wurde übergeben");
        QThread::msleep(50);
    }
    // Only a program of this user hears the commands, and everything goes to the one connection
    // checked: the name cannot pass to another owner in between.
    const QDBusReply<uint> uid = daemon->serviceUid(owner);
    if (!uid.isValid() || uid.value() != getuid())
        return fail(3, "der Name " + std::string(kControlBusName) +
                           " auf dem Sitzungsbus gehört nicht diesem Benutzer; nichts wurde "
                           "übergeben");
    // Every call made before the first is sent: one that cannot be made sends none.
    std::vector<QDBusMessage> calls;
    for (const ControlCommand& command : control.commands) {
        auto call = callFor(owner, command);
        if (!call) return fail(2, "ein Schalter ergab keinen Befehl; nichts wurde übergeben");
        calls.push_back(std::move(*call));
    }
    for (const QDBusMessage& call : calls) {
        const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.type() == QDBusMessage::ErrorMessage)
            return fail(1, "das laufende Kanalwerk nahm einen Befehl nicht an: " +
                               reply.errorMessage().toStdString());
    }
    if (!control.query) return 0;
    QDBusMessage getAll = QDBusMessage::createMethodCall(
        owner, QString::fromLatin1(kControlBusPath),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    getAll << QString::fromLatin1(kControlBusInterface);
    const QDBusMessage reply = bus.call(getAll, QDBus::Block, kCallTimeoutMs);
    RelayState state;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return fail(
            1, "das laufende Kanalwerk gab keinen Zustand: " + reply.errorMessage().toStdString());
    QVariantMap properties;
    qvariant_cast<QDBusArgument>(reply.arguments().first()) >> properties;
    if (!stateFrom(properties, state))
        return fail(1, "das laufende Kanalwerk gab einen unvollständigen Zustand");
    out << queryText(state) << std::flush;
    return out ? 0 : 1;
}

}  // namespace kw
