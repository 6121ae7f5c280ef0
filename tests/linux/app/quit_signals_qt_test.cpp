// Termination signals end the program through its shutdown, run from the event loop.
#include <QtTest>
#include <csignal>

#include "platform/linux/app/quit_signals_qt.hpp"
#include "posted_events.hpp"

namespace kw::test {

// Raises real signals in the test process and checks that QuitSignalsQt turns them into calls of
// its shutdown callback. The callback runs only when the event loop turns, so the tests raise
// first and then let the loop run. Signal handlers belong to the whole process, so every test
// keeps its object local and its end frees the handlers for the next test.
class QuitSignalsTest : public QObject {
    Q_OBJECT

private slots:
    void eachSignalRunsTheShutdownFromTheLoop_data();
    void eachSignalRunsTheShutdownFromTheLoop();
    void aBurstOfSignalsIsOneRequestAtATime();
    void onlyOneInstanceHoldsTheHandlers();
    void thePreviousHandlersComeBack();
};

void QuitSignalsTest::eachSignalRunsTheShutdownFromTheLoop_data() {
    QTest::addColumn<int>("number");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void QuitSignalsTest::eachSignalRunsTheShutdownFromTheLoop() {
    QFETCH(int, number);
    int calls = 0;
    QuitSignalsQt quit([&calls] { ++calls; });
    // Checked before raising: without a handler the signal's default action would end the test
    // process.
    QVERIFY(quit.installed());
    QCOMPARE(raise(number), 0);
    // Not from inside the handler: only once the loop reads the socket.
    QCOMPARE(calls, 0);
    QTRY_COMPARE(calls, 1);
}

void QuitSignalsTest::aBurstOfSignalsIsOneRequestAtATime() {
    int calls = 0;
    QuitSignalsQt quit([&calls] { ++calls; });
    for (int i = 0; i < 5; ++i)
        raise(SIGTERM);
    QTRY_COMPARE(calls, 1);
    // The other four were in the socket before the first was read.
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(calls, 1);
}

void QuitSignalsTest::onlyOneInstanceHoldsTheHandlers() {
    int first = 0;
    int second = 0;
    QuitSignalsQt a([&first] { ++first; });
    QuitSignalsQt b([&second] { ++second; });
    QVERIFY(a.installed());
    QVERIFY(!b.installed());
    raise(SIGHUP);
    QTRY_COMPARE(first, 1);
    QCOMPARE(second, 0);
}

void QuitSignalsTest::thePreviousHandlersComeBack() {
    struct sigaction before {};
    // A null new action only reads the current handler.
    sigaction(SIGUSR1, nullptr, &before);
    {
        // The second argument replaces the default set of signals. The end of the scope destroys
        // the object, which has to put the old handler back.
        QuitSignalsQt quit([] {}, {SIGUSR1});
        struct sigaction during {};
        sigaction(SIGUSR1, nullptr, &during);
        QVERIFY(during.sa_handler != before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGUSR1, nullptr, &after);
    QVERIFY(after.sa_handler == before.sa_handler);
    // The next instance installs again.
    int calls = 0;
    QuitSignalsQt again([&calls] { ++calls; }, {SIGUSR1});
    QVERIFY(again.installed());
    raise(SIGUSR1);
    QTRY_COMPARE(calls, 1);
}

}  // namespace kw::test

QTEST_MAIN(kw::test::QuitSignalsTest)
#include "quit_signals_qt_test.moc"
