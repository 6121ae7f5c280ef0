// Kanalwerk.com, the console program beside Kanalwerk.exe, for prompts and scripts. cmd does not
// wait for a GUI program at its prompt, so the answer of the control switches and their exit
// code would be lost there. Typed as "Kanalwerk", this one is found first (.COM comes before .EXE
// in PATHEXT): it hands the switches over as Kanalwerk.exe does, waits, prints the answer and
// ends with its code. Any other start it hands on to Kanalwerk.exe, and returns once that is
// ready; switches for a program that was not running yet it then hands to the one it started.
#include <windows.h>

#include <string>

#include "main/app/control_switches.hpp"
#include "main/app/control_table.hpp"
#include "platform/command_line.hpp"
#include "platform/windows/app/control_copydata_windows.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/instance_windows.hpp"
#include "platform/windows/process_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace {

constexpr DWORD kReadyMs = 30000;  // longer than the pause of -wait

// Until the started program has done its start-up and its window answers (or it ended, as a
// second start does): a script's next line then finds it.
void waitUntilReady(const PROCESS_INFORMATION& process) {
    const DWORD begin = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        const DWORD spent = GetTickCount() - begin;
        if (spent >= kReadyMs) return;
        auto* window =
            static_cast<HWND>(kw::topWindowOf(process.dwProcessId, kw::kMainWindowClass));
        if (window) {
            DWORD_PTR ignored = 0;
            // Its thread takes the message only once its start-up is over.
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, kReadyMs - spent, &ignored);
            return;
        }
        Sleep(50);
    }
}

}  // namespace

int main() {
    const kw::ProgramIdentity identity = kw::programIdentityWindows();
    const kw::ControlSwitches control = kw::controlSwitches(identity.argumentText);
    // Only looks: the Kanalwerk.exe started below must find the instance's name free.
    kw::InstanceProbeWindows running;
    const kw::ControlStart start = kw::controlStart(control, running);
    if (start.step == kw::ControlStart::Step::End) {
        kw::writeConsole(start.line, true);
        return start.exitCode;
    }
    if (start.step == kw::ControlStart::Step::HandOver)
        return kw::handOverByCopyData(control, identity.argumentText);
    // Kanalwerk.exe would end at its first step here, and from a console nobody would see it.
    if (running.anotherInstanceRuns() && !kw::runningWindowAnswers()) {
        kw::writeConsole(kw::nobodyAnswersLine(), true);
        return kw::kControlNobodyToAsk;
    }
    // Its own switches it gives the program once that runs, as to any running one: so their
    // exit code is the hand-over's, and they are taken when this one returns.
    const std::string rest = kw::withoutControlSwitches(identity.argumentText);
    std::wstring line =
        kw::wideFromUtf8(kw::quoteWindowsArgument(identity.folder + "\\Kanalwerk.exe"));
    if (!rest.empty()) line += L' ' + kw::wideFromUtf8(rest);
    // Its reports go where a start from the Start menu sends them, not into this console after
    // the prompt has come back.
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started)) {
        kw::writeConsole(
            "kanalwerk: Kanalwerk.exe konnte nicht gestartet werden (es gehört in den "
            "Ordner von Kanalwerk.com); nichts wurde geschaltet\n",
            true);
        return kw::kControlRefused;
    }
    waitUntilReady(started);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    if (control.present()) return kw::handOverByCopyData(control, identity.argumentText);
    return kw::kControlDone;
}
