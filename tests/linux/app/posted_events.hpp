// The barrier of the Qt tests: everything the event loop was handed before is handled, so that
// a check that something did not happen can follow at once.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QMetaObject>
#include <memory>

namespace kw::test {

// Runs the loop until a call queued now has run, behind every event queued before it (a zero
// timer, a queued call, a D-Bus reply handed over by the bus's thread), then once more for what
// was ready on the loop's sockets by then. False when the call did not come within 10 s.
inline bool handledWhatCameBefore() {
    const auto reached = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
    const QDeadlineTimer deadline(10000);
    while (!*reached && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    return *reached;
}

}  // namespace kw::test
