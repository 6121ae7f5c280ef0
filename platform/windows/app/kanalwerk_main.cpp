// Kanalwerk on Windows: chooses the services, hands them to the form model and runs the message
// loop. The program ends only through the model's shutdown, whatever asks for it.
#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "main/app/control_switches.hpp"
#include "main/app/main_form.hpp"
#include "main/app/start_switches.hpp"
#include "main/app/start_writes.hpp"
#include "main/mqtt/mqtt_run.hpp"
#include "main/port/port_policy.hpp"
#include "main/settings/profile_file.hpp"
#include "main/settings/settings.hpp"
#include "main/settings/settings_location.hpp"
#include "main/ui/tray_report.hpp"
#include "platform/mosquitto/mqtt_mosquitto.hpp"
#include "platform/windows/ansi_path_windows.hpp"
#include "platform/windows/app/control_copydata_windows.hpp"
#include "platform/windows/app/file_dialog_windows.hpp"
#include "platform/windows/app/form_bindings_windows.hpp"
#include "platform/windows/app/form_input_windows.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/app/pictures_windows.hpp"
#include "platform/windows/app/tray_windows.hpp"
#include "platform/windows/code_page_windows.hpp"
#include "platform/windows/file_replace_windows.hpp"
#include "platform/windows/instance_windows.hpp"
#include "platform/windows/message_loop_windows.hpp"
#include "platform/windows/port_windows.hpp"
#include "platform/windows/private_file_windows.hpp"
#include "platform/windows/process_windows.hpp"
#include "platform/windows/report_windows.hpp"
#include "platform/windows/settings_folder_windows.hpp"
#include "platform/windows/socket_wait_windows.hpp"
#include "platform/windows/text_windows.hpp"
#include "platform/windows/timer_windows.hpp"
#include "platform/windows/ui_post_windows.hpp"

namespace {

// The id Windows gives the installation, the same for both views of the registry; empty when
// there is none.
std::string machineGuid() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography", 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
        return {};
    char value[128] = "";
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG got =
        RegQueryValueExA(key, "MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (got != ERROR_SUCCESS || type != REG_SZ) return {};
    value[std::min<DWORD>(size, sizeof value - 1)] = '\0';
    return value;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    // Before anything loads a library: none from the current folder.
    kw::limitDllSearchWindows();
    const kw::ProgramIdentity identity = kw::programIdentityWindows();
    // Switches that command the relays go to a running program's window, before this one makes
    // a window of its own.
    const kw::ControlSwitches control = kw::controlSwitches(identity.argumentText);
    kw::InstanceWindows single;
    const bool attached = control.present() && kw::useParentConsole();
    const kw::ControlStart start = kw::controlStart(control, single);
    if (start.step == kw::ControlStart::Step::End) {
        kw::writeConsole(start.line, true);
        return start.exitCode;
    }
    if (start.step == kw::ControlStart::Step::HandOver)
        return kw::handOverByCopyData(control, identity.argumentText);
    if (attached) kw::leaveParentConsole();

    kw::ReportWindows line("Kanalwerk");
    kw::TrayReport report(line);
    kw::PortWindows portDriver(kw::sayWindows);
    // What the port reports is said with its write, the line at once; the icon's message waits
    // for the icon, as every report of the start does.
    kw::PortPolicy policy(portDriver, report, kw::sayWindows);
    kw::FileReplaceWindows files;
    // What is not UTF-8 in the file is in the system's ANSI code page, as ANSI programs write it.
    kw::CodePageWindows legacy;
    kw::ProfileFileStore fileStore(legacy, files);
    // A file that cannot be read or written is said once, as on Linux: settings lost in silence
    // would look saved.
    fileStore.reportTo(report);
    kw::FolderMakingStore profile(fileStore);  // the user's folder is made by the first write
    // The relays first, before any window, COM or common control is made: the start-up repeats
    // these writes and passes them over. A second start and the pause of -wait, during which
    // the window takes the messages that wait for the start-up's end, go as before.
    const std::string arguments = kw::startArguments(identity.argumentText);
    const bool writeFirst = kw::writesBeforeWindow(arguments, single.anotherInstanceRuns());
    std::string settingsFile;
    kw::StartWrites made;
    if (writeFirst) {
        settingsFile =
            kw::settingsFileChooser(identity.folder, kw::kSettingsFoldersWindows,
                                    kw::kWindowsNaming.separator, files, profile, report)();
        kw::HeldReports none;  // the port reports straight away
        made = kw::writeStartState(
            arguments, profile,
            settingsFile.empty() ? kw::SettingsPath(identity.folder, kw::kWindowsNaming.separator)
                                 : settingsFile,
            policy, none);
    }
    kw::HandedOverPort port(policy, std::move(made), report);

    // The file dialog and the picture loader are COM underneath.
    OleInitialize(nullptr);
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    kw::TimerWindows timers;
    kw::ProcessWindows process;
    kw::TrayWindowWindows trayWindow(instance);
    kw::MainWindowWindows window(instance, trayWindow);
    kw::TrayWindows shell(window, report);
    kw::PicturesWindows pictures;
    kw::FileDialogWindows dialog;
    dialog.setOwner(window.main());
    dialog.setTimers(&timers);
    window.setTimers(&timers);

    const kw::WindowHandles handles{reinterpret_cast<std::uintptr_t>(window.main()),
                                    reinterpret_cast<std::uintptr_t>(window.tray()),
                                    reinterpret_cast<std::uintptr_t>(window.icon()),
                                    reinterpret_cast<std::uintptr_t>(window.markedIcon())};
    kw::MainEnvironment environment{identity, kw::kWindowsNaming, handles};
    // A kanalwerk.dat beside the program is its file; an installed copy never makes one there.
    if (writeFirst)
        environment.settingsFile = [&settingsFile] { return settingsFile; };
    else
        environment.settingsFile =
            kw::settingsFileChooser(identity.folder, kw::kSettingsFoldersWindows,
                                    kw::kWindowsNaming.separator, files, profile, report);
    kw::MainForm form({port, timers, profile, process, single, shell, pictures, dialog, report},
                      environment);
    // The companion's word on the handoff comes from a thread of its own; through the queue
    // it reaches the form in order with the power notices, a resume included.
    kw::UiPostWindows companionWord;
    process.setCompanionWord([&companionWord, &form](std::uint32_t id, bool listening) {
        companionWord.post([&form, id, listening] { form.companionHeard(id, listening); });
    });
    kw::bindFormWindows(form, window);
    shell.attach(form);
    kw::FormInputWindows input(form, window);
    // The hook component sits on the window from its creation; the start-up configures it.
    window.subclass();
    // Before the start-up: a hand-over sent meanwhile waits for the message loop.
    kw::ControlReceiverWindows receiver(form, window.main());
    // The start-up ends a second start at its first step, without a word: right when this
    // user's Kanalwerk runs, but when nothing of it answers (it hangs, or another program holds
    // the name) the user must learn why nothing came.
    if (single.anotherInstanceRuns() && !kw::runningWindowAnswers()) {
        const bool console = kw::useParentConsole();
        const std::string said = kw::nobodyAnswersLine();
        kw::writeConsole(said, true);
        OutputDebugStringA(said.c_str());
        if (console) kw::leaveParentConsole();
    }
    input.load();
    port.startDone();
    if (form.ended()) return 0;  // another instance runs

    // MQTT only when [MQTT] names a broker; its network thread hands what it hears to this one.
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD computerLength = sizeof computer;
    if (!GetComputerNameA(computer, &computerLength)) computer[0] = '\0';
    kw::UiPostWindows toUiThread;
    kw::SocketWaitWindows network;
    kw::MqttRun mqtt;
    mqtt.start(
        form,
        {kw::mqttSection(profile, form.settingsPath()), computer, kw::readPrivateFileWindows, true,
         kw::mqttTrusted(form.settingsPath(), files), machineGuid(), form.settingsPath(),
         "icacls DATEI /inheritance:r /grant:r %USERNAME%:F"},
        [&toUiThread, &network] {
            return std::make_unique<kw::MqttMosquitto>(
                [&toUiThread](std::function<void()> run) { toUiThread.post(std::move(run)); },
                network, kw::ansiPathFromUtf8);
        },
        timers, report);

    kw::runMessageLoop(&timers, window.main());
    // Nothing in the program quits the loop; should the session do it, the shutdown still runs.
    form.unload();
    return 0;
}
