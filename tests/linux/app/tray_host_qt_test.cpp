// The StatusNotifier host on a private session bus: whether Qt would serve the icon through it,
// and the notice that it appeared again.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <csignal>

#include "platform/linux/app/tray_host_qt.hpp"
#include "posted_events.hpp"

namespace kw::test {

// A call on the connection's bus, answered behind every message the bus had for the connection
// before; what those messages started in this process is handled then.
bool busRoundTrip(const QDBusConnection& bus) {
    const QDBusMessage reply = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
    return reply.type() == QDBusMessage::ReplyMessage && handledWhatCameBefore();
}

// The watcher's one property that Qt asks for.
class FakeWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)

public:
    // Set before the watcher's thread starts, so it is not written while that thread reads it.
    bool host = true;
    bool hostRegistered() const { return host; }
};

// A watcher as some shells' are: it answers the property, but its introspection does not name
// the interface, so that Qt does not take it.
class BareWatcher : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties") ||
            message.member() != QLatin1String("Get"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(true))));
        return true;
    }
};

// What Qt itself makes of the watcher when it chooses its tray.
bool qtTakes(const QDBusConnection& bus) {
    QDBusInterface watcher(kStatusNotifierWatcher, "/StatusNotifierWatcher", kStatusNotifierWatcher,
                           bus);
    return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

class TrayHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aHostNeedsAWatcherThatHasOne_data();
    void aHostNeedsAWatcherThatHasOne();
    void aWatcherQtDoesNotTakeIsNone();
    void everyAppearanceOfAWatcherIsReported();
    void noBusMeansNoHost();

private:
    // Connections with different names are separate peers even at the same address, so one process
    // can play both sides.
    QDBusConnection connect(const QString& name) {
        return QDBusConnection::connectToBus(address_, name);
    }

    QString address_;
    // Stays 0 until a daemon runs, and cleanupTestCase kills nothing then.
    qint64 daemon_ = 0;
};

void TrayHostTest::initTestCase() {
    QProcess p;
    // With --fork the started process exits once the daemon runs in the background, so waiting for
    // its end is enough. The address is printed first, then the process id, each on its own line.
    p.start("dbus-daemon", {"--session", "--fork", "--print-address=1", "--print-pid=1"});
    if (!p.waitForFinished(10000) || p.exitCode() != 0) QSKIP("no dbus-daemon to run a bus");
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n');
    // The line break at the end adds an empty last element, so there can be more than two.
    QVERIFY(lines.size() >= 2);
    address_ = lines[0].trimmed();
    daemon_ = lines[1].trimmed().toLongLong();
    QVERIFY(!address_.isEmpty() && daemon_ > 0);
}

void TrayHostTest::cleanupTestCase() {
    // The forked daemon is no longer a child of the QProcess and would outlive the test.
    if (daemon_ > 0) kill(pid_t(daemon_), SIGTERM);
}

void TrayHostTest::aHostNeedsAWatcherThatHasOne_data() {
    QTest::addColumn<bool>("watcher");
    QTest::addColumn<bool>("host");
    QTest::addColumn<bool>("present");
    QTest::newRow("nobody") << false << false << false;
    QTest::newRow("a watcher without a host") << true << false << false;
    QTest::newRow("a watcher with a host") << true << true << true;
}

void TrayHostTest::aHostNeedsAWatcherThatHasOne() {
    QFETCH(bool, watcher);
    QFETCH(bool, host);
    QFETCH(bool, present);
    const QString tag = QTest::currentDataTag();
    QDBusConnection shell = connect("shell " + tag);
    QDBusConnection app = connect("app " + tag);
    QVERIFY(shell.isConnected() && app.isConnected());
    // The question blocks its thread, so the watcher answers from another one, as the
    // shell's would from its own process.
    QThread shellThread;
    FakeWatcher fake;
    fake.host = host;
    fake.moveToThread(&shellThread);
    shellThread.start();
    const auto cleanup = qScopeGuard([&] {
        shell.unregisterService(kStatusNotifierWatcher);
        shell.unregisterObject("/StatusNotifierWatcher");
        shellThread.quit();
        shellThread.wait();
        QDBusConnection::disconnectFromBus("shell " + tag);
        QDBusConnection::disconnectFromBus("app " + tag);
    });
    if (watcher) {
        QVERIFY(shell.registerObject("/StatusNotifierWatcher", &fake,
                                     QDBusConnection::ExportAllProperties));
        QVERIFY(shell.registerService(kStatusNotifierWatcher));
    }
    QCOMPARE(statusNotifierHostPresent(app), present);
    QCOMPARE(qtTakes(app), present);
}

void TrayHostTest::aWatcherQtDoesNotTakeIsNone() {
    QDBusConnection shell = connect("bare shell");
    QDBusConnection app = connect("bare app");
    QThread shellThread;
    BareWatcher bare;
    bare.moveToThread(&shellThread);
    shellThread.start();
    const auto cleanup = qScopeGuard([&] {
        shell.unregisterService(kStatusNotifierWatcher);
        shell.unregisterObject("/StatusNotifierWatcher");
        shellThread.quit();
        shellThread.wait();
        QDBusConnection::disconnectFromBus("bare shell");
        QDBusConnection::disconnectFromBus("bare app");
    });
    QVERIFY(shell.registerVirtualObject("/StatusNotifierWatcher", &bare));
    QVERIFY(shell.registerService(kStatusNotifierWatcher));
    // It does say there is a host, to whoever asks the property alone.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kStatusNotifierWatcher, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get");
    get << QString::fromLatin1(kStatusNotifierWatcher) << QString("IsStatusNotifierHostRegistered");
    const QDBusReply<QDBusVariant> said = app.call(get);
    QVERIFY(said.isValid() && said.value().variant().toBool());
    QVERIFY(!qtTakes(app));
    QVERIFY(!statusNotifierHostPresent(app));

    const struct {
        const char* xml;
        bool lists;
    } cases[] = {
        {"<node><interface name=\"org.kde.StatusNotifierWatcher\"><property "
         "name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/></interface></node>",
         true},
        {"<node><interface name=\"org.kde.StatusNotifierWatcher\"><method name=\"X\"/>"
         "</interface><interface name=\"other\"><property name=\"IsStatusNotifierHostRegistered\" "
         "type=\"b\" access=\"read\"/></interface></node>",
         false},
        {"<node></node>", false},
        {"<node><interface name=\"org.kde.StatusNotifierWatcher\"", false},
    };
    for (const auto& c : cases)
        QCOMPARE(listsHostProperty(QString::fromLatin1(c.xml)), c.lists);
}

void TrayHostTest::everyAppearanceOfAWatcherIsReported() {
    QDBusConnection shell = connect("shell");
    QDBusConnection app = connect("app");
    int appeared = 0;
    int gone = 0;
    TrayHostQt watch([&appeared] { ++appeared; }, app, nullptr, [&gone] { ++gone; });
    QVERIFY(busRoundTrip(app));
    QCOMPARE(appeared, 0);
    for (int round = 1; round <= 2; ++round) {
        QVERIFY(shell.registerService(kStatusNotifierWatcher));
        QTRY_COMPARE(appeared, round);
        QCOMPARE(gone, round - 1);
        QVERIFY(shell.unregisterService(kStatusNotifierWatcher));
        QTRY_COMPARE(gone, round);
    }
    QCOMPARE(appeared, 2);
    // A host registering with a watcher that was already there.
    QVERIFY(shell.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                  QString::fromLatin1(kStatusNotifierWatcher),
                                                  QStringLiteral("StatusNotifierHostRegistered"))));
    QTRY_COMPARE(appeared, 3);
    QCOMPARE(gone, 2);
}

void TrayHostTest::noBusMeansNoHost() {
    const QDBusConnection none = QDBusConnection::connectToBus("unix:path=/nonexistent", "none");
    QVERIFY(!none.isConnected());
    QVERIFY(!statusNotifierHostPresent(none));
    int appeared = 0;
    TrayHostQt watch([&appeared] { ++appeared; }, none);
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(appeared, 0);
}

}  // namespace kw::test

QTEST_GUILESS_MAIN(kw::test::TrayHostTest)
#include "tray_host_qt_test.moc"
