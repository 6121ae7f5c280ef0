// Standby notices from systemd-logind on the system bus, and the "delay" sleep lock that gives
// the program time to act on them.
#pragma once

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "platform/linux/retry_pause_linux.hpp"
#include "platform/process.hpp"

class QDBusConnection;
class QDBusPendingCallWatcher;
class QTimer;

namespace kw {

class PowerLinux : public QObject {
    Q_OBJECT

public:
    using Callback = std::function<void(bool sleeping)>;

    // Subscribes to PrepareForSleep on the bus named by DBUS_SYSTEM_BUS_ADDRESS, else the
    // standard system bus. When the constructor returns, the bus has the subscription: a lock
    // may be let go after it without losing the next notice. Without a bus or without logind
    // the object does nothing and says so once on `log`, and to the user through `report` when
    // there is one. Make the application object first.
    PowerLinux(Callback onPrepareForSleep, std::ostream& log, ReportService* report,
               QObject* parent = nullptr);
    PowerLinux(Callback onPrepareForSleep, std::ostream& log, QObject* parent = nullptr)
        : PowerLinux(std::move(onPrepareForSleep), log, nullptr, parent) {}
    PowerLinux(Callback onPrepareForSleep, ReportService& report);  // log: standard error
    ~PowerLinux() override;

    bool listening() const { return listening_; }
    // Whether a standby reaches the program now: the bus connected and logind on it. Told at
    // once and at every change after.
    bool handled() const { return listening_ && logindPresent_; }
    void tellHandled(std::function<void(bool handled)> changed);

    // A system bus that goes away (restarted while the machine is awake) is reached again after
    // pauses that grow up to a few seconds, as by the companion's client; whether it is still
    // there is looked at this often.
    static constexpr std::chrono::milliseconds kFirstRetry = RetryPause::kFirst;
    static constexpr std::chrono::milliseconds kLongestRetry = RetryPause::kLongest;
    static constexpr std::chrono::milliseconds kBusCheck{500};
    // How long an answer to the lock may take before it is asked for again: logind asks polkit
    // first, and a polkit that hangs must not leave the program without a lock for long.
    static constexpr std::chrono::milliseconds kLockAnswer{3000};

    // The main program's lock, held from start. Asked for without waiting: the start-up's
    // writes never wait for logind (which asks polkit first). A refusal or an answer that does
    // not come in time is asked again after the pauses above, until a lock is held; the first
    // one and the lock that follows are said on the log. After the callback for `true` returns
    // (the handoff did not end the process) the lock is let go, and after the one for `false`
    // it is asked for again: the documented logind recipe. A logind that restarts knows no lock
    // of before: the lock is taken anew from it. Nothing is asked without a bus and a logind.
    void takeDelayLock(const QString& who, const QString& why);
    int lockFd() const { return lockFd_; }  // -1 when none is held
    bool lockAsked() const { return asking_ != nullptr; }
    // Its own connection to the system bus: a call on it is answered after everything the bus
    // sent it before.
    QDBusConnection connection() const;
    void releaseLock();

private slots:
    void prepareForSleep(bool sleeping);

private:
    enum class Subscribed { Yes, NoBus, NoMatch, NoLogind };
    // A connection of its own with the subscription and a watch on logind's name; `why` and
    // `told` say what is missing otherwise.
    Subscribed subscribe(std::string& why, std::string& told);
    void unsubscribe();
    void checkBus();
    void retry();
    void sleepNow();
    void logindBack();
    void logindGone();
    void askLock();
    void lockAnswered(QDBusPendingCallWatcher* call);
    void dropAsking();
    void renewLock();
    void sayUnavailable(const std::string& why, const std::string& told);
    void tell();

    Callback callback_;
    std::ostream& log_;
    ReportService* report_;
    QString connectionName_;
    QString address_;
    QObject* watcher_ = nullptr;  // the watch on logind's name, one per connection
    QTimer* busCheck_ = nullptr;
    QTimer* retry_ = nullptr;
    RetryPause retryPause_;
    QTimer* lockRetry_ = nullptr;
    RetryPause lockPause_;
    QDBusPendingCallWatcher* asking_ = nullptr;  // the one Inhibit call whose answer counts
    bool renewing_ = false;                      // the lock held is one of a logind gone by
    bool saidNoLock_ = false;
    std::function<void(bool)> changed_;
    std::optional<bool> told_;
    bool logindPresent_ = false;
    bool listening_ = false;
    bool saidUnavailable_ = false;
    bool wantLock_ = false;
    QString who_;
    QString why_;
    int lockFd_ = -1;
    bool sleepPending_ = false;
    bool asleep_ = false;  // from the handoff's return to the resume: no lock is asked for
};

}  // namespace kw
