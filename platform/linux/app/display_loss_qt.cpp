#include "platform/linux/app/display_loss_qt.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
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

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (gPrevious) gPrevious(type, context, message);
    // Qt 6's xcb platform: "The X11 connection broke (error N). Did the X11 server die?", then
    // exit(1) straight after.
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        DisplayLossQt::displayLost())
        lost();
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
