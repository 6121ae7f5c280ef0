#include "platform/linux/power_linux.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <atomic>
#include <iostream>

namespace kw {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");
constexpr int kCallTimeoutMs = 3000;  // a hung logind must not hold up the start for long

QString systemBusAddress() {
    const QString named = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return named.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : named;
}

}  // namespace

PowerLinux::PowerLinux(Callback onPrepareForSleep, ReportService& report)
    : PowerLinux(std::move(onPrepareForSleep), std::cerr, &report) {}

PowerLinux::PowerLinux(Callback onPrepareForSleep, std::ostream& log, ReportService* report,
                       QObject* parent)
    : QObject(parent), callback_(std::move(onPrepareForSleep)), log_(log), report_(report) {
    // A connection of its own: the shared system bus of Qt is made once per process, and its
    // address cannot change after that.
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("kw-logind-%1").arg(serial++);
    const QString address = systemBusAddress();
    QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName_);
    connected_ = bus.isConnected();
    if (!connected_) {
        sayUnavailable("no system bus at " + address.toStdString() + " (" +
                           bus.lastError().message().toStdString() + ")",
                       "Kein Systembus erreichbar");
        return;
    }
    if (!bus.connect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)))) {
        sayUnavailable(
            "cannot subscribe to PrepareForSleep (" + bus.lastError().message().toStdString() + ")",
            "Keine Standby-Meldungen vom Systembus");
        return;
    }
    // A call answered by the bus after the subscription went out: the bus has it now.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kService);
    bool present = owned.isValid() && owned.value();
    if (!present && owned.isValid()) {
        const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
        present = activatable.isValid() && activatable.value().contains(kService);
    }
    if (!present) {
        bus.disconnect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
        sayUnavailable("no systemd-logind on the system bus",
                       "Kein systemd-logind auf dem Systembus");
        return;
    }
    listening_ = true;
    auto* watcher = new QDBusServiceWatcher(
        kService, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // Its locks end with the logind that goes: the descriptor is no lock any more.
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { releaseLock(); });
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { logindBack(); });
}

PowerLinux::~PowerLinux() {
    releaseLock();
    if (listening_) {
        QDBusConnection(connectionName_)
            .disconnect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
    }
    QDBusConnection::disconnectFromBus(connectionName_);
}

void PowerLinux::sayUnavailable(const std::string& why, const std::string& told) {
    if (saidUnavailable_) return;
    saidUnavailable_ = true;
    log_ << "power: " + why + ": running without standby handling\n" << std::flush;
    if (report_)
        report_->report(told +
                        "; nach Standby oder Ruhezustand stellt Ruhewacht die Relais nicht wieder "
                        "her.");
}

bool PowerLinux::takeDelayLock(const QString& who, const QString& why) {
    wantLock_ = true;
    who_ = who;
    why_ = why;
    return takeLock();
}

bool PowerLinux::takeLock() {
    if (lockFd_ >= 0) return true;
    if (!listening_) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("delay");
    // The reply keeps a copy of the descriptor of its own; only the duplicate outlives this
    // block, so releasing it really ends the lock.
    {
        const QDBusReply<QDBusUnixFileDescriptor> reply =
            QDBusConnection(connectionName_).call(call, QDBus::Block, kCallTimeoutMs);
        if (reply.isValid() && reply.value().isValid())
            lockFd_ = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        if (lockFd_ < 0) {
            const QString message =
                reply.isValid() ? QStringLiteral("no descriptor came") : reply.error().message();
            log_ << "power: no sleep delay lock (" + message.toStdString() + ")\n" << std::flush;
            return false;
        }
    }
    return true;
}

QDBusConnection PowerLinux::connection() const {
    return QDBusConnection(connectionName_);
}

void PowerLinux::releaseLock() {
    if (lockFd_ < 0) return;
    close(lockFd_);
    lockFd_ = -1;
}

void PowerLinux::prepareForSleep(bool sleeping) {
    if (sleeping) {
        // Acted on once the notices already queued behind it are read: while the program could
        // read none (the pause of -wait), the resume may have come too, and a handoff then would
        // leave the companion waiting for a resume that is over.
        if (sleepPending_) return;
        sleepPending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { sleepNow(); }, Qt::QueuedConnection);
        return;
    }
    sleepPending_ = false;  // a suspend over before it was handled is not handled at all
    if (callback_) callback_(false);
    if (wantLock_) takeLock();
}

void PowerLinux::sleepNow() {
    if (!sleepPending_) return;
    sleepPending_ = false;
    if (callback_) callback_(true);
    releaseLock();
}

void PowerLinux::logindBack() {
    releaseLock();
    if (wantLock_ && !sleepPending_) takeLock();
}

}  // namespace kw
