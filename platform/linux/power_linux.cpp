#include "platform/linux/power_linux.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusUnixFileDescriptor>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <iostream>

namespace kw {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

QString systemBusAddress() {
    const QString named = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
    return named.isEmpty() ? QStringLiteral("unix:path=/var/run/dbus/system_bus_socket") : named;
}

}  // namespace

PowerLinux::PowerLinux(Callback onPrepareForSleep, ReportService& report)
    : PowerLinux(std::move(onPrepareForSleep), std::cerr, &report) {}

PowerLinux::PowerLinux(Callback onPrepareForSleep, std::ostream& log, ReportService* report,
                       QObject* parent)
    : QObject(parent),
      callback_(std::move(onPrepareForSleep)),
      log_(log),
      report_(report),
      address_(systemBusAddress()) {
    lockRetry_ = new QTimer(this);
    lockRetry_->setSingleShot(true);
    connect(lockRetry_, &QTimer::timeout, this, [this] { askLock(); });
    std::string why;
    std::string told;
    if (subscribe(why, told) != Subscribed::Yes) {
        // Nothing to wait for: no bus, or none that has a logind, at the start.
        sayUnavailable(why, told);
        return;
    }
    busCheck_ = new QTimer(this);
    busCheck_->setInterval(static_cast<int>(kBusCheck.count()));
    connect(busCheck_, &QTimer::timeout, this, [this] { checkBus(); });
    busCheck_->start();
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, [this] { retry(); });
}

PowerLinux::Subscribed PowerLinux::subscribe(std::string& why, std::string& told) {
    // A connection of its own, named afresh for each attempt: the shared system bus of Qt is
    // made once per process, and a connection that lost its bus stays lost.
    static std::atomic<int> serial{0};
    connectionName_ = QStringLiteral("kw-logind-%1").arg(serial++);
    QDBusConnection bus = QDBusConnection::connectToBus(address_, connectionName_);
    if (!bus.isConnected()) {
        why = "no system bus at " + address_.toStdString() + " (" +
              bus.lastError().message().toStdString() + ")";
        told = "Kein Systembus erreichbar";
        QDBusConnection::disconnectFromBus(connectionName_);
        return Subscribed::NoBus;
    }
    if (!bus.connect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)))) {
        why =
            "cannot subscribe to PrepareForSleep (" + bus.lastError().message().toStdString() + ")";
        told = "Keine Standby-Meldungen vom Systembus";
        QDBusConnection::disconnectFromBus(connectionName_);
        return Subscribed::NoMatch;
    }
    // A call answered by the bus after the subscription went out: the bus has it now.
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(kService);
    bool present = owned.isValid() && owned.value();
    bool activatable = false;
    if (!present && owned.isValid()) {
        const QDBusReply<QStringList> names = bus.interface()->activatableServiceNames();
        activatable = names.isValid() && names.value().contains(kService);
    }
    if (!present && !activatable && !listening_ && !retry_) {
        bus.disconnect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
        QDBusConnection::disconnectFromBus(connectionName_);
        why = "no systemd-logind on the system bus";
        told = "Kein systemd-logind auf dem Systembus";
        return Subscribed::NoLogind;
    }
    // A bus reached again may not have its logind yet: it is followed from here on.
    logindPresent_ = present || activatable;
    listening_ = true;
    auto* watcher = new QDBusServiceWatcher(
        kService, bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // Its locks end with the logind that goes: the descriptor is no lock any more.
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { logindGone(); });
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { logindBack(); });
    watcher_ = watcher;
    return Subscribed::Yes;
}

void PowerLinux::unsubscribe() {
    dropAsking();
    delete watcher_;
    watcher_ = nullptr;
    QDBusConnection(connectionName_)
        .disconnect(kService, kPath, kManager, kSignal, this, SLOT(prepareForSleep(bool)));
    QDBusConnection::disconnectFromBus(connectionName_);
    listening_ = false;
    logindPresent_ = false;
}

void PowerLinux::checkBus() {
    if (!listening_ || QDBusConnection(connectionName_).isConnected()) return;
    log_ << "power: the system bus went away: connecting again\n" << std::flush;
    unsubscribe();
    // The lock is logind's, not the bus's: it holds while logind runs on, and is swapped for a
    // new one once the bus is back.
    busCheck_->stop();
    retryPause_.reset();
    retry_->start(static_cast<int>(retryPause_.next().count()));
    tell();
}

void PowerLinux::retry() {
    std::string why;
    std::string told;
    if (subscribe(why, told) != Subscribed::Yes) {
        retry_->start(static_cast<int>(retryPause_.next().count()));
        return;
    }
    log_ << "power: on the system bus again\n" << std::flush;
    busCheck_->start();
    if (logindPresent_) renewLock();
    tell();
}

void PowerLinux::tellHandled(std::function<void(bool)> changed) {
    changed_ = std::move(changed);
    told_.reset();
    tell();
}

void PowerLinux::tell() {
    const bool now = handled();
    if (told_ && *told_ == now) return;
    told_ = now;
    if (changed_) changed_(now);
}

PowerLinux::~PowerLinux() {
    dropAsking();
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

void PowerLinux::takeDelayLock(const QString& who, const QString& why) {
    wantLock_ = true;
    who_ = who;
    why_ = why;
    askLock();
}

void PowerLinux::askLock() {
    if (!wantLock_ || !listening_ || !logindPresent_ || sleepPending_ || asleep_) return;
    if (asking_ || (lockFd_ >= 0 && !renewing_)) return;
    lockRetry_->stop();
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, "Inhibit");
    call << QStringLiteral("sleep") << who_ << why_ << QStringLiteral("delay");
    asking_ = new QDBusPendingCallWatcher(
        QDBusConnection(connectionName_).asyncCall(call, static_cast<int>(kLockAnswer.count())),
        this);
    connect(asking_, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* answered) { lockAnswered(answered); });
}

void PowerLinux::lockAnswered(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    // An answer to a call given up (the machine went to sleep, logind or the bus went away):
    // its descriptor goes with it, so that the lock it names ends at once.
    const bool counts = call == asking_;
    if (counts) asking_ = nullptr;
    int fd = -1;
    QString message;
    {
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
        if (counts && reply.isValid() && reply.value().isValid())
            fd = fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 3);
        else if (reply.isError())
            message = reply.error().message();
        else
            message = QStringLiteral("no descriptor came");
    }
    // The reply keeps a copy of the descriptor of its own: let go of it now, not when the
    // watcher is deleted later, so releasing the duplicate really ends the lock.
    static_cast<QDBusPendingCall&>(*call) = QDBusPendingCall::fromCompletedCall(QDBusMessage());
    if (!counts) return;
    if (fd < 0) {
        if (!saidNoLock_) {
            saidNoLock_ = true;
            log_ << "power: no sleep delay lock yet (" + message.toStdString() + "): asking again\n"
                 << std::flush;
        }
        lockRetry_->start(static_cast<int>(lockPause_.next().count()));
        return;
    }
    lockPause_.reset();
    if (lockFd_ >= 0) close(lockFd_);  // the old logind's, now that the new one's is held
    lockFd_ = fd;
    renewing_ = false;
    if (saidNoLock_) {
        saidNoLock_ = false;
        log_ << "power: sleep delay lock held\n" << std::flush;
    }
}

void PowerLinux::dropAsking() {
    asking_ = nullptr;
    lockPause_.reset();
    if (lockRetry_) lockRetry_->stop();
}

QDBusConnection PowerLinux::connection() const {
    return QDBusConnection(connectionName_);
}

void PowerLinux::releaseLock() {
    if (lockFd_ < 0) return;
    close(lockFd_);
    lockFd_ = -1;
    renewing_ = false;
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
    asleep_ = false;
    if (callback_) callback_(false);
    askLock();
}

void PowerLinux::sleepNow() {
    if (!sleepPending_) return;
    sleepPending_ = false;
    if (callback_) callback_(true);
    // A lock that came now would hold up the sleep again: none until the resume.
    asleep_ = true;
    dropAsking();
    releaseLock();
}

void PowerLinux::logindBack() {
    dropAsking();
    releaseLock();
    logindPresent_ = true;
    askLock();
    tell();
}

void PowerLinux::logindGone() {
    dropAsking();
    releaseLock();
    logindPresent_ = false;
    tell();
}

void PowerLinux::renewLock() {
    // The new lock first: the machine is never without one in between. A logind that restarted
    // with the bus knows the old one no more.
    if (lockFd_ >= 0) renewing_ = true;
    askLock();
}

}  // namespace kw
