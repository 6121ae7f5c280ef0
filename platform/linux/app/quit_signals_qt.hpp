// SIGTERM, SIGINT and SIGHUP end the program through its ordinary shutdown, so the settings are
// saved as when the window is closed. A signal handler may do next to nothing: it writes one
// byte to a socket, and the event loop runs the shutdown when it reads it.
#pragma once

#include <QObject>
#include <csignal>
#include <functional>
#include <initializer_list>
#include <vector>

class QSocketNotifier;

namespace kw {

class QuitSignalsQt : public QObject {
    Q_OBJECT

public:
    // One per process: the handlers share the socket. A second one installs nothing.
    explicit QuitSignalsQt(std::function<void()> onQuit,
                           std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT, SIGHUP},
                           QObject* parent = nullptr);
    ~QuitSignalsQt() override;  // the previous handlers come back

    bool installed() const { return notifier_ != nullptr; }

private:
    void readPending();

    std::function<void()> onQuit_;
    std::vector<int> signals_;
    std::vector<struct sigaction> previous_;
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace kw
