/*
 * Turns Unix signals into a plain call on the Qt event loop. The constructor opens a socket pair,
 * watches its read end and installs the handler; a signal then leaves a byte that readPending()
 * collects before it runs the callback. The sockets are global because a signal handler receives
 * no object.
 */
#include "platform/linux/app/quit_signals_qt.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace kw {
namespace {

int gSockets[2] = {-1, -1};  // [0] read by the event loop, [1] written by the handler

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full socket already holds a pending request: losing this byte loses nothing.
    [[maybe_unused]] const auto n = write(gSockets[1], &byte, 1);
    errno = saved;
}

}  // namespace

QuitSignalsQt::QuitSignalsQt(std::function<void()> onQuit, std::initializer_list<int> signalNumbers,
                             QObject* parent)
    : QObject(parent), onQuit_(std::move(onQuit)) {
    // The sockets belong to an earlier instance; notifier_ stays null, so the destructor leaves
    // them alone.
    if (gSockets[0] >= 0) return;
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSockets) != 0) {
        gSockets[0] = gSockets[1] = -1;
        return;
    }
    fcntl(gSockets[1], F_SETFL, fcntl(gSockets[1], F_GETFL) | O_NONBLOCK);
    // readPending() reads until nothing is left; a blocking socket would hang the event loop
    // there.
    fcntl(gSockets[0], F_SETFL, fcntl(gSockets[0], F_GETFL) | O_NONBLOCK);
    notifier_ = new QSocketNotifier(gSockets[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readPending(); });
    for (int number : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        struct sigaction before {};
        if (sigaction(number, &action, &before) != 0) continue;
        signals_.push_back(number);
        previous_.push_back(before);
    }
}

QuitSignalsQt::~QuitSignalsQt() {
    if (!notifier_) return;
    // Handlers go back first, so that none writes to a closed descriptor.
    for (std::size_t i = 0; i < signals_.size(); ++i)
        sigaction(signals_[i], &previous_[i], nullptr);
    delete notifier_;
    notifier_ = nullptr;
    close(gSockets[0]);
    close(gSockets[1]);
    gSockets[0] = gSockets[1] = -1;
}

void QuitSignalsQt::readPending() {
    char buffer[64];
    bool any = false;
    // Three signals before the loop runs leave three bytes but cause one call.
    while (read(gSockets[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any && onQuit_) onQuit_();
}

}  // namespace kw
