// Ruhewacht on Linux: no window, a poll loop that waits for logind's resume notice and hands it
// to the companion as the power message its window would receive. No toolkit: it waits all
// night, and should cost next to nothing while it does.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "companion/companion.hpp"
#include "companion/token_window.hpp"
#include "platform/linux/power_sdbus_linux.hpp"
#include "platform/linux/process_linux.hpp"
#include "platform/linux/report_linux.hpp"
#include "platform/linux/sleep_lock_handover_linux.hpp"
#include "platform/program_info.hpp"

int main(int argc, char** argv) {
    if (const auto info = kw::infoText(argc, argv, "ruhewacht", kw::kRuhewachtHelp)) {
        std::fputs(info->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Next: it changes the environment, and nothing else may run before it.
    kw::InheritedSleepLockLinux inherited = kw::InheritedSleepLockLinux::adopt();
    const std::string arguments = kw::programIdentity(argc, argv).argumentText;

    kw::ProcessLinux process;
    kw::ReportLinux report("Ruhewacht");
    kw::TokenWindow window(process, arguments, static_cast<std::uint32_t>(getpid()));
    kw::Companion companion(window, process, report);
    companion.load(kw::TokenWindow::kWindow);

    kw::PowerSdbusLinux power([&window](bool sleeping) {
        window.deliver(kw::kWmPowerBroadcast,
                       sleeping ? kw::kPbtApmSuspend : kw::kPbtApmResumeSuspend);
    });
    // The subscription stands: the machine may sleep now, the resume will be heard.
    inherited.release();

    // The resume ends the process from inside process(). A bus that goes away is reached again
    // from inside it too (poll then only sleeps until the next attempt). Without a bus or
    // logind at the start there is nothing to hear, and the companion waits until it is ended,
    // as it would with an idle window.
    while (power.process()) {
        pollfd bus{power.fd(), power.events(), 0};
        if (poll(&bus, 1, power.timeoutMs()) < 0 && errno != EINTR) break;
    }
    for (;;)
        pause();
}
