// A MANAGER message for a tray selection is the notification area coming back; nothing else is.
// The end of the owner's window is the area going.
#include <xcb/xcb.h>

#include <QtTest>

#include "platform/linux/app/tray_manager_x11.hpp"
#include "posted_events.hpp"

namespace kw::test {

// Feeds hand-built xcb events straight into TrayManagerX11::nativeEventFilter, so no X server is
// needed. A manager message for a watched selection is reported as the area appearing and names
// the owner's window; the destruction of that window is reported as the area going. Both reports
// come later from the event loop, not from inside the filter, so the tests check the counters
// before and after a short wait. The filter has to return false throughout, which leaves the event
// to Qt.
class TrayManagerTest : public QObject {
    Q_OBJECT

private slots:
    void onlyATrayManagerMessageIsReported_data();
    void onlyATrayManagerMessageIsReported();
    void theAreaGoesWithItsOwnersWindow();
    void withoutAtomsNothingIsWatched();
};

namespace {

// Made-up atoms handed to the constructor; they only have to be different from each other and not
// 0, which stands for no atom.
constexpr std::uint32_t kManager = 300;
constexpr std::uint32_t kTray0 = 301;
constexpr std::uint32_t kTray1 = 302;

// Value initialisation zeroes the other fields, so the owner's window in data32[2] is 0 unless a
// test sets it.
xcb_client_message_event_t clientMessage(std::uint8_t responseType, std::uint8_t format,
                                         std::uint32_t type, std::uint32_t selection) {
    xcb_client_message_event_t e{};
    e.response_type = responseType;
    e.format = format;
    e.type = type;
    e.data.data32[0] = 12345;  // the time
    e.data.data32[1] = selection;
    return e;
}

}  // namespace

void TrayManagerTest::onlyATrayManagerMessageIsReported_data() {
    // Each row that expects no report differs from the first row in one column only, so it shows
    // that this very column is checked.
    QTest::addColumn<QByteArray>("eventType");
    QTest::addColumn<int>("responseType");
    QTest::addColumn<int>("format");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<quint32>("selection");
    QTest::addColumn<bool>("reported");
    const QByteArray xcb = "xcb_generic_event_t";
    QTest::newRow("tray of screen 0")
        << xcb << int(XCB_CLIENT_MESSAGE) << 32 << kManager << kTray0 << true;
    QTest::newRow("tray of screen 1")
        << xcb << int(XCB_CLIENT_MESSAGE) << 32 << kManager << kTray1 << true;
    // The X server sets the 0x80 bit on events sent by a client: 33 becomes 161. The filter has to
    // ignore the bit, or a tray's announcement would go unnoticed.
    QTest::newRow("sent by another client")
        << xcb << int(XCB_CLIENT_MESSAGE | 0x80) << 32 << kManager << kTray0 << true;
    QTest::newRow("another selection")
        << xcb << int(XCB_CLIENT_MESSAGE) << 32 << kManager << quint32(999) << false;
    QTest::newRow("another message")
        << xcb << int(XCB_CLIENT_MESSAGE) << 32 << quint32(777) << kTray0 << false;
    // With format 8 the data is a row of bytes, so its words must not be read as a selection.
    QTest::newRow("another format")
        << xcb << int(XCB_CLIENT_MESSAGE) << 8 << kManager << kTray0 << false;
    QTest::newRow("another event")
        << xcb << int(XCB_PROPERTY_NOTIFY) << 32 << kManager << kTray0 << false;
    QTest::newRow("not X11") << QByteArray("windows_generic_MSG") << int(XCB_CLIENT_MESSAGE) << 32
                             << kManager << kTray0 << false;
}

void TrayManagerTest::onlyATrayManagerMessageIsReported() {
    QFETCH(QByteArray, eventType);
    QFETCH(int, responseType);
    QFETCH(int, format);
    QFETCH(quint32, type);
    QFETCH(quint32, selection);
    QFETCH(bool, reported);
    int appeared = 0;
    TrayManagerX11 watch([&appeared] { ++appeared; }, kManager, {kTray0, kTray1});
    QVERIFY(watch.watching());
    auto event = clientMessage(std::uint8_t(responseType), std::uint8_t(format), type, selection);
    // Qt goes on handling the event in any case.
    QVERIFY(!watch.nativeEventFilter(eventType, &event, nullptr));
    QCOMPARE(appeared, 0);
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(appeared, reported ? 1 : 0);
}

void TrayManagerTest::theAreaGoesWithItsOwnersWindow() {
    int appeared = 0;
    int gone = 0;
    TrayManagerX11 watch([&appeared] { ++appeared; }, kManager, {kTray0, kTray1},
                         [&gone] { ++gone; });
    const auto destroyed = [&watch](std::uint32_t window) {
        xcb_destroy_notify_event_t e{};
        e.response_type = XCB_DESTROY_NOTIFY;
        e.event = window;
        e.window = window;
        return !watch.nativeEventFilter("xcb_generic_event_t", &e, nullptr);
    };
    // Before any owner is known no window's end is the area's.
    QVERIFY(destroyed(4711));
    auto manager = clientMessage(XCB_CLIENT_MESSAGE, 32, kManager, kTray0);
    manager.data.data32[2] = 4711;  // the new owner's window
    QVERIFY(!watch.nativeEventFilter("xcb_generic_event_t", &manager, nullptr));
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(appeared, 1);
    QCOMPARE(gone, 0);
    QVERIFY(destroyed(4712));
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(gone, 0);
    QVERIFY2(destroyed(4711), "Qt handles the event too");
    QCOMPARE(gone, 0);
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(gone, 1);
    // Once gone, it is reported once.
    QVERIFY(destroyed(4711));
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(gone, 1);
    // Offscreen nobody owns a tray selection.
    QVERIFY(!watch.present());
}

void TrayManagerTest::withoutAtomsNothingIsWatched() {
    int appeared = 0;
    TrayManagerX11 none([&appeared] { ++appeared; }, 0, {});
    QVERIFY(!none.watching());
    auto event = clientMessage(XCB_CLIENT_MESSAGE, 32, 0, 0);
    QVERIFY(!none.nativeEventFilter("xcb_generic_event_t", &event, nullptr));
    QVERIFY(handledWhatCameBefore());
    QCOMPARE(appeared, 0);
    // Offscreen there is no X display to ask.
    TrayManagerX11 offscreen([&appeared] { ++appeared; });
    QVERIFY(!offscreen.watching());
}

}  // namespace kw::test

QTEST_MAIN(kw::test::TrayManagerTest)
#include "tray_manager_x11_test.moc"
