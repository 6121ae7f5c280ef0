// Kanalwerk.com, the console program beside Kanalwerk.exe, for prompts and scripts. cmd does not
// wait for a GUI program at its prompt, so the answer of the control switches and their exit
// code would be lost there. Typed as "Kanalwerk", this one is found first (.COM comes before .EXE
// in PATHEXT): it hands the switches over as Kanalwerk.exe does, waits, prints the answer and
// ends with its code. Any other start it hands on to Kanalwerk.exe and returns at once.
#include <windows.h>

#include <string>

#include "main/app/control_switches.hpp"
#include "main/app/control_table.hpp"
#include "platform/command_line.hpp"
#include "platform/windows/app/control_copydata_windows.hpp"
#include "platform/windows/instance_windows.hpp"
#include "platform/windows/process_windows.hpp"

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
    // The same argument text: the control switches among it act once its start-up is done.
    std::string line = kw::quoteWindowsArgument(identity.folder + "\\Kanalwerk.exe");
    if (!identity.argumentText.empty()) line += ' ' + identity.argumentText;
    kw::ProcessWindows process;
    if (!process.startProgram(line, SW_SHOWNORMAL)) {
        kw::writeConsole(
            "kanalwerk: Kanalwerk.exe konnte nicht gestartet werden (es gehört in den "
            "Ordner von Kanalwerk.com); nichts wurde geschaltet\n",
            true);
        return kw::kControlRefused;
    }
    return kw::kControlDone;
}
