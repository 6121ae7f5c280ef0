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
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string_view>
#include <vector>

#include "main/app/control_switches.hpp"
#include "main/app/control_table.hpp"
#include "platform/linux/app/control_service_qt.hpp"
#include "platform/linux/session_bus_linux.hpp"

namespace kw {
namespace {

// The running program may still be between taking its lock and taking its name.
constexpr int kNameWaitMs = 3000;
// Longer than the start-up's pause of -wait, during which the running program answers nothing.
constexpr int kCallTimeoutMs = 30000;

// None for a command that cannot be said: nothing is sent in its place.
std::optional<QDBusMessage> callFor(const QString& owner, const ControlCommand& command) {
    const std::optional<BusCall> call = controlBusCall(command);
    if (!call) return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(
        owner, QString::fromLatin1(kControlBusPath), QString::fromLatin1(kControlBusInterface),
        QString::fromLatin1(call->member.data(), static_cast<qsizetype>(call->member.size())));
    for (std::size_t i = 0; i < call->signature.size(); ++i) {
        const std::uint32_t arg = call->args[i];
        switch (call->signature[i]) {
            case 'b':
                message << (arg != 0);
                break;
            case 'y':
                message << QVariant::fromValue(static_cast<uchar>(arg));
                break;
            default:
                message << static_cast<uint>(arg);
                break;
        }
    }
    return message;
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
    if (!bus.isConnected()) {
        // The library's own words ("Could not parse server address") tell a user nothing.
        const char* address = std::getenv(kSessionBusVariable);
        const bool none = !address || !*address || std::string_view(address) == kNoSessionBus;
        return fail(kControlNobodyToAsk,
                    none ? "läuft, aber diese Sitzung hat keinen Sitzungsbus, über den es zu "
                           "erreichen wäre; nichts wurde übergeben"
                         : "läuft, aber der Sitzungsbus dieser Sitzung (DBUS_SESSION_BUS_ADDRESS) "
                           "ist nicht zu erreichen; nichts wurde übergeben");
    }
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
            return fail(kControlNobodyToAsk,
                        "läuft, antwortet aber nicht auf dem Sitzungsbus dieser Sitzung (" +
                            std::string(kControlBusName) +
                            "; vielleicht in einer anderen Sitzung); nichts wurde übergeben");
        QThread::msleep(50);
    }
    // Only a program of this user hears the commands, and everything goes to the one connection
    // checked: the name cannot pass to another owner in between.
    const QDBusReply<uint> uid = daemon->serviceUid(owner);
    if (!uid.isValid() || uid.value() != getuid())
        return fail(kControlNobodyToAsk,
                    "der Name " + std::string(kControlBusName) +
                        " auf dem Sitzungsbus gehört nicht diesem Benutzer; nichts wurde "
                        "übergeben");
    // Every call made before the first is sent: one that cannot be made sends none.
    std::vector<QDBusMessage> calls;
    for (const ControlCommand& command : control.commands) {
        auto call = callFor(owner, command);
        if (!call)
            return fail(kControlBadSwitch,
                        "ein Schalter ergab keinen Befehl; nichts wurde übergeben");
        calls.push_back(std::move(*call));
    }
    // Each -query at its place among the commands, each one the state of that moment.
    const auto ask = [&]() -> std::optional<int> {
        QDBusMessage getAll = QDBusMessage::createMethodCall(
            owner, QString::fromLatin1(kControlBusPath),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
        getAll << QString::fromLatin1(kControlBusInterface);
        const QDBusMessage reply = bus.call(getAll, QDBus::Block, kCallTimeoutMs);
        RelayState state;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return fail(kControlRefused, "das laufende Kanalwerk gab keinen Zustand: " +
                                             reply.errorMessage().toStdString());
        QVariantMap properties;
        qvariant_cast<QDBusArgument>(reply.arguments().first()) >> properties;
        if (!stateFrom(properties, state))
            return fail(kControlRefused,
                        "das laufende Kanalwerk gab einen unvollständigen Zustand");
        out << queryText(state) << std::flush;
        if (!out) return 1;
        return std::nullopt;
    };
    std::optional<int> failed;
    std::size_t next = 0;
    runInOrder(
        control,
        [&](const ControlCommand&) {
            const QDBusMessage reply = bus.call(calls[next++], QDBus::Block, kCallTimeoutMs);
            if (reply.type() == QDBusMessage::ErrorMessage)
                failed =
                    fail(kControlRefused, "das laufende Kanalwerk nahm einen Befehl nicht an: " +
                                              reply.errorMessage().toStdString());
            return !failed;
        },
        [&] {
            failed = ask();
            return !failed;
        });
    return failed.value_or(0);
}

}  // namespace kw
