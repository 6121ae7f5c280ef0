// The display going away (the X server or the Wayland compositor ended by a log-out without a
// session manager, or crashed, or the compositor ending the connection) ends the program through
// its ordinary shutdown, so the settings are saved as when the window is closed. Qt warns that the
// connection broke and then ends the process: the warning is where the shutdown runs, every object
// still alive; on X11 the exit() that follows is the last chance, should another Qt word the
// warning otherwise.
#pragma once

#include <functional>

namespace kw {

class DisplayLossQt {
public:
    // One per process. onLost runs at most once, on the thread of the event loop (also when
    // the toolkit notices the loss on another thread), and is expected to end the process.
    explicit DisplayLossQt(std::function<void()> onLost);
    ~DisplayLossQt();
    DisplayLossQt(const DisplayLossQt&) = delete;
    DisplayLossQt& operator=(const DisplayLossQt&) = delete;

    // The connection to the X server has broken (false on other platforms).
    static bool displayLost();

private:
    std::function<void()> onLost_;
};

}  // namespace kw
