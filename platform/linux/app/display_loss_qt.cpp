#include "platform/linux/app/display_loss_qt.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QtGlobal>
#include <cstdlib>

#ifdef KW_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace kw {
namespace {

const std::function<void()>* gOnLost = nullptr;  // the watch installed, if any
bool gRan = false;
QtMessageHandler gPrevious = nullptr;
bool gExitHookSet = false;

bool onLoopThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void lost() {
    // Only where the event loop runs: anywhere else the model could be in the middle of
    // something. A second warning (Qt may repeat it) finds the shutdown already under way.
    if (!gOnLost || gRan || !onLoopThread()) return;
    gRan = true;
    if (*gOnLost) (*gOnLost)();
}

// From another thread the shutdown is handed to the event loop, and this thread waits for it:
// the process is about to end, and the loop's shutdown ends it first. A loop that does not come
// to it in time (stuck on the dead connection itself) leaves the end to the toolkit.
void lostElsewhere() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    auto* done = new QSemaphore;  // left behind when the process ends first
    QMetaObject::invokeMethod(
        app,
        [done] {
            lost();
            done->release();
        },
        Qt::QueuedConnection);
    if (done->tryAcquire(1, 3000)) delete done;
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gPrevious) gPrevious(type, context, message);
    if (type != QtWarningMsg || !gOnLost) return;
    // Qt 6's xcb platform: "The X11 connection broke (error N). Did the X11 server die?" (or
    // ": I/O error" from Xlib's handler), then exit(1). Its Wayland platform: "The Wayland
    // connection broke. Did the Wayland compositor die?" from its event thread, then _exit(1);
    // the same with "experienced a fatal error: ..." when the compositor ended the connection
    // for a protocol error (weston's for a window that keeps its size when maximised).
    const bool x11 = message.startsWith(QLatin1String("The X11 connection broke")) &&
                     DisplayLossQt::displayLost();
    const bool wayland =
        (message.startsWith(QLatin1String("The Wayland connection broke")) ||
         message.startsWith(QLatin1String("The Wayland connection experienced a fatal error"))) &&
        QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (!x11 && !wayland) return;
    if (onLoopThread())
        lost();
    else
        lostElsewhere();
}

void atExit() {
    if (DisplayLossQt::displayLost()) lost();
}

}  // namespace

DisplayLossQt::DisplayLossQt(std::function<void()> onLost) : onLost_(std::move(onLost)) {
    if (gOnLost) return;
    gOnLost = &onLost_;
    gPrevious = qInstallMessageHandler(onMessage);
    if (!gExitHookSet) gExitHookSet = std::atexit(atExit) == 0;
}

DisplayLossQt::~DisplayLossQt() {
    if (gOnLost != &onLost_) return;
    qInstallMessageHandler(gPrevious);
    gOnLost = nullptr;
}

bool DisplayLossQt::displayLost() {
#ifdef KW_HAVE_XCB
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    return c && xcb_connection_has_error(c) != 0;
#else
    return false;
#endif
}

}  // namespace kw
