// Kanalwerk on the user's session bus: one object whose methods act as the window's buttons do
// and whose properties say what the card has. Every change, whatever made it (a click, a blink
// tick, a command), is announced once per event. Only the account that runs the program is
// served: a call from any other is refused, whatever the bus lets through.
#pragma once

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QHash>
#include <QVariantMap>

#include <iosfwd>
#include <memory>
#include <string_view>

#include "main/app/control.hpp"
#include "main/app/control_announcer.hpp"
#include "platform/timer.hpp"

namespace kw {

inline constexpr const char* kControlBusName = "de.kanalwerk.Kanalwerk";
inline constexpr const char* kControlBusPath = "/de/kanalwerk/Kanalwerk";
inline constexpr const char* kControlBusInterface = "de.kanalwerk.Kanalwerk";

// The properties as the bus carries them: Output (y), Channels (ab), Names (as), Card (s).
QVariantMap controlProperties(const RelayState& state);
// One of them; an empty value for a name that is none of them.
QVariant controlProperty(const RelayState& state, std::string_view name);

class ControlServiceQt : public QDBusVirtualObject {
    Q_OBJECT
public:
    // Problems (the name held by another program) go to `log`, one line each.
    ControlServiceQt(MainForm& form, TimerService& timers, QDBusConnection bus, std::ostream& log);
    ~ControlServiceQt() override;
    ControlServiceQt(const ControlServiceQt&) = delete;
    ControlServiceQt& operator=(const ControlServiceQt&) = delete;

    // Puts the object on the bus and takes the name. False when there is no session bus or the
    // name is someone else's: the program runs on, without commands from scripts.
    bool start();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private Q_SLOTS:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    // At most this many callers' accounts are remembered at once.
    static constexpr qsizetype kRememberedCallers = 1024;

    void announce(const RelayState& said, const RelayState& now);
    bool fromThisUser(const QDBusMessage& message);
    void answerProperties(const QDBusMessage& message, const QDBusConnection& connection) const;

    MainForm& form_;
    QDBusConnection bus_;
    std::ostream& log_;
    bool registered_ = false;
    bool watchingNames_ = false;
    // Each caller's account by its unique name, so that the bus daemon is asked once per caller
    // and not for every command. Calls and the bus's signals both come on this object's thread;
    // a name that went before it was remembered stays only until the next clearing.
    QHash<QString, uint> uids_;
    ControlAnnouncer announcer_;
};

}  // namespace kw
