// Ruhewacht on Windows: a hidden top-level window, subclassed by the companion, that waits for
// the resume broadcast and starts the main program again.
#include <windows.h>

#include "companion/companion.hpp"
#include "platform/windows/companion_window_windows.hpp"
#include "platform/windows/message_loop_windows.hpp"
#include "platform/windows/port_windows.hpp"
#include "platform/windows/process_windows.hpp"
#include "platform/windows/report_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace {
kw::Companion* g_companion = nullptr;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything loads a library: none from the current folder.
    kw::limitDllSearchWindows();
    kw::ProcessWindows process;
    kw::ReportWindows report("Ruhewacht");
    kw::CompanionWindowWindows window(kw::argumentTextOf(kw::utf8FromWide(GetCommandLineW())));
    kw::Companion companion(window, process, report);
    g_companion = &companion;
    const kw::WindowHandle hwnd =
        kw::createCompanionWindow([](kw::WindowHandle w) { g_companion->unload(w); });
    // Without its window it would never hear the resume; ended, it tells the main program so,
    // which then stays.
    if (!hwnd) {
        report.report("Fenster konnte nicht angelegt werden; Kanalwerk läuft weiter.");
        return kw::kCompanionFailureExit;
    }
    companion.load(hwnd);
    // Its first wait for input, in the loop: the main program, waiting for that, ends now.
    return kw::runMessageLoop(nullptr, nullptr);
}
