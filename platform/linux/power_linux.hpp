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

#include "platform/process.hpp"

class QDBusConnection;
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
    static constexpr std::chrono::milliseconds kFirstRetry{100};
    static constexpr std::chrono::milliseconds kLongestRetry{5000};
    static constexpr std::chrono::milliseconds kBusCheck{500};

    // The main program's lock, held from start. After the callback for `true` returns (the
    // handoff did not end the process) the lock is let go, and after the one for `false` it is
    // taken again: the documented logind recipe. False, and one line on the log, without it.
    // A logind that restarts knows no lock of before: the lock is taken anew from it.
    bool takeDelayLock(const QString& who, const QString& why);
    int lockFd() const { return lockFd_; }  // -1 when none is held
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
    bool takeLock();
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
    std::chrono::milliseconds retryPause_ = kFirstRetry;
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
};

}  // namespace kw
