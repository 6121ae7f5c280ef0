// Kanalwerk's Qt front end, loaded by the executable's first stage once the start's writes are
// made: chooses the rest of the services, hands them to the form model and runs the event loop.
// The program ends only through the model's shutdown, whatever asks for it.
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "main/app/main_form.hpp"
#include "main/app/start_writes.hpp"
#include "main/mqtt/mqtt_run.hpp"
#include "main/settings/profile_file.hpp"
#include "main/settings/settings_location.hpp"
#include "main/text/cp1252.hpp"
#include "main/ui/tray_report.hpp"
#include "platform/linux/app/app_icon_qt.hpp"
#include "platform/linux/app/control_handover_qt.hpp"
#include "platform/linux/app/control_service_qt.hpp"
#include "platform/linux/app/display_loss_qt.hpp"
#include "platform/linux/app/file_dialog_qt.hpp"
#include "platform/linux/app/first_stage.hpp"
#include "platform/linux/app/main_window_qt.hpp"
#include "platform/linux/app/mqtt_library.hpp"
#include "platform/linux/app/pictures_qt.hpp"
#include "platform/linux/app/quit_signals_qt.hpp"
#include "platform/linux/app/translations_qt.hpp"
#include "platform/linux/app/tray_host_qt.hpp"
#include "platform/linux/app/tray_manager_x11.hpp"
#include "platform/linux/app/tray_qt.hpp"
#include "platform/linux/file_replace_linux.hpp"
#include "platform/linux/instance_linux.hpp"
#include "platform/linux/power_linux.hpp"
#include "platform/linux/private_file_linux.hpp"
#include "platform/linux/process_linux.hpp"
#include "platform/linux/report_linux.hpp"
#include "platform/linux/session_bus_linux.hpp"
#include "platform/linux/settings_folder_linux.hpp"
#include "platform/linux/sleep_lock_handover_linux.hpp"
#include "platform/linux/socket_wait_linux.hpp"
#include "platform/linux/timer_qt.hpp"

namespace {

int handOver(kw::FirstStage& stage) {
    kw::keepSessionBusFromLaunching();
    int busArgc = 1;
    char* busArgv[] = {stage.argv[0], nullptr};
    QCoreApplication handingOver(busArgc, busArgv);
    const int code = kw::handOverOnSessionBus(stage.control, std::cout, std::cerr);
    // Ended here, not through the static objects' end: Qt D-Bus may take its connection down
    // after Qt's type registry has gone, and say so on standard error after the one line the
    // hand-over gave.
    stage.process.endProcess(code);
}

int run(kw::FirstStage& stage) {
    const kw::ProgramIdentity& identity = stage.identity;
    kw::InstanceLinux& instance = stage.instance;
    kw::ProcessLinux& process = stage.process;
    // The command line is the program's own: Qt sees none of it, so that no argument (a
    // handed-over "-display ..." say) changes how the toolkit runs. QT_QPA_PLATFORM and the
    // other environment variables still apply.
    int qtArgc = 1;
    char* qtArgv[] = {stage.argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    app.setQuitOnLastWindowClosed(false);
    app.setWindowIcon(kw::kanalwerkIcon());
    kw::installQtTranslations(app);

    kw::TimerQt timers;
    kw::FileReplaceLinux& files = stage.files;
    kw::ProfileFileStore& fileStore = stage.fileStore;
    kw::FolderMakingStore& profile = stage.profile;
    std::unique_ptr<kw::PowerLinux> power;
    kw::SleepLockHandoverLinux handover(process, [&power] { return power ? power->lockFd() : -1; });
    // Either kind of tray may come and go at any time, in the start-up's pause too.
    std::function<void(kw::TrayBackend)> trayCame;
    std::function<void(kw::TrayBackend)> trayWent;
    const auto tell = [](std::function<void(kw::TrayBackend)>& what, kw::TrayBackend kind) {
        return [&what, kind] {
            if (what) what(kind);
        };
    };
    kw::TrayManagerX11 areaWatch(tell(trayCame, kw::TrayBackend::XEmbed),
                                 tell(trayWent, kw::TrayBackend::XEmbed));
    // Off X11 (Wayland) a StatusNotifier host serves only when Qt takes it too: an icon that
    // Qt finds no host for falls back to X11's tray, which is not there (and says so on standard
    // error), while the window hides for an icon shown nowhere. Qt is asked once a host is
    // there, and once only: it keeps its first answer, and asking again calls the host, which
    // may just then be calling this program.
    const bool onX11 = QGuiApplication::platformName() == QLatin1String("xcb");
    std::optional<bool> qtTakesHost;
    kw::TrayQt shell(kw::TrayHosts{[onX11, &qtTakesHost] {
                                       if (!kw::statusNotifierHostPresent()) return false;
                                       if (onX11) return true;
                                       if (!qtTakesHost)
                                           qtTakesHost = QSystemTrayIcon::isSystemTrayAvailable();
                                       return *qtTakesHost;
                                   },
                                   [&areaWatch] { return areaWatch.present(); }});
    kw::PicturesQt pictures;
    kw::FileDialogQt dialog;
    kw::ReportLinux log("Kanalwerk");
    kw::TrayReport report(log);
    shell.reportTo(report);
    fileStore.reportTo(report);
    // The start's writes, made by the first stage, are passed over when the start-up repeats
    // them, and what the port said on them is said then.
    stage.portReports.passTo(report);
    for (const std::string& message : stage.portReports.take())
        report.report(message);
    kw::HandedOverPort port(stage.port, std::move(stage.writes), report);

    kw::MainEnvironment environment{
        identity, kw::kLinuxNaming, {1, 2, kw::kIconHandle, kw::kMarkedIconHandle}};
    // Without a notification area a hidden window could never come back.
    environment.trayAvailable = shell.trayAvailable();
    environment.trayCheck = [&shell] { return shell.trayAvailable(); };
    // A kanalwerk.dat beside the program is its file; an installed copy never makes one there.
    if (stage.written)
        environment.settingsFile = [&stage, &report] {
            for (const std::string& message : stage.settingsReports.take())
                report.report(message);
            return stage.settingsFile;
        };
    else
        environment.settingsFile =
            kw::settingsFileChooser(identity.folder, kw::kSettingsFoldersLinux,
                                    kw::kLinuxNaming.separator, files, profile, report);
    kw::MainForm form({port, timers, profile, handover, instance, shell, pictures, dialog, report},
                      environment);
    kw::MainWindowQt window(form);
    shell.attach(form, window);
    dialog.setParent(&window);

    // Installed before the start-up, which may sleep ten seconds: a signal meanwhile waits.
    kw::QuitSignalsQt quit([&form] { form.unload(); });
    pthread_sigmask(SIG_UNBLOCK, &stage.heldSignals, nullptr);
    // The display gone, the session is over: saved as by a close; the tray goes with the display.
    kw::DisplayLossQt displayLoss([&form] { form.unload(); });
    // Listening (and holding the delay lock) from before the start-up, so that a suspend
    // announced while it runs waits in the queue and is handed off once it is done. The
    // instance answer is kept, so a second instance asks the bus nothing and ends in load().
    std::unique_ptr<kw::ControlServiceQt> controlService;
    if (!instance.anotherInstanceRuns()) {
        power = std::make_unique<kw::PowerLinux>(
            [&form](bool sleeping) {
                form.hookMessage(kw::kWmPowerBroadcast,
                                 sleeping ? kw::kPbtApmSuspend : kw::kPbtApmResumeSuspend);
            },
            report);
        power->takeDelayLock(QStringLiteral("Kanalwerk"),
                             QStringLiteral("Relaiszustand an Ruhewacht übergeben"));
        // Said on the icon, its tip and the title for as long as it lasts.
        power->tellHandled([&form](bool handled) { form.standbyHandled = handled; });
        // On the bus before the start-up: a command sent meanwhile waits for its end.
        controlService = std::make_unique<kw::ControlServiceQt>(
            form, timers, QDBusConnection::sessionBus(), std::cerr);
        controlService->start();
    } else {
        // The running one is left alone (the start-up ends this one at once); whoever started
        // this one learns why nothing appears.
        std::cerr << (shell.trayAvailable()
                          ? "kanalwerk: läuft bereits (für diesen Benutzer, vielleicht in einer "
                            "anderen Sitzung); sein Fenster öffnet ein Doppelklick auf das "
                            "Kanalwerk-Symbol im Infobereich, beenden mit „Ende“ in dessen Menü\n"
                          : "kanalwerk: läuft bereits (für diesen Benutzer, vielleicht in einer "
                            "anderen Sitzung); ohne Infobereich ist sein Fenster offen oder "
                            "minimiert in der Fensterliste, beenden durch Schließen des "
                            "Fensters\n")
                  << std::flush;
    }
    form.load();
    port.startDone();
    // Another instance runs. Ended without the static objects' end, as the hand-over is: the
    // session bus was asked about the tray, and its one line stays the only one.
    if (form.ended()) process.endProcess(0);
    // The shell's tray coming back is what "TaskbarCreated" announces on Windows. Only the kind
    // of tray the icon is in counts: the other one coming or going changes nothing for it.
    trayCame = [&form, &shell](kw::TrayBackend kind) {
        if (!shell.serves(kind) || !shell.trayAvailable()) return;  // a watcher with no host yet
        form.setTrayAvailable(true);
        form.hookMessage(form.TaskbarRestartMSG, 0);
    };
    trayWent = [&form, &shell, &window](kw::TrayBackend kind) {
        if (!shell.serves(kind) || shell.trayAvailable()) return;
        window.backIntoTaskBar();
        form.setTrayAvailable(false);
    };
    kw::TrayHostQt hostWatch(tell(trayCame, kw::TrayBackend::StatusNotifier),
                             QDBusConnection::sessionBus(), nullptr,
                             tell(trayWent, kw::TrayBackend::StatusNotifier));

    // MQTT only when [MQTT] names a broker; its network thread hands what it hears to this one.
    kw::SocketWaitLinux network;
    kw::MqttRun mqtt;
    mqtt.start(
        form,
        {kw::mqttSection(profile, form.settingsPath()), QSysInfo::machineHostName().toStdString(),
         kw::readPrivateFileLinux, true, kw::mqttTrusted(form.settingsPath(), files),
         QSysInfo::machineUniqueId().toStdString(), form.settingsPath()},
        [&app, &network, &stage, &report] {
            return kw::loadMqttClient(
                stage.mqttLibrary,
                [&app](std::function<void()> run) {
                    QMetaObject::invokeMethod(&app, std::move(run), Qt::QueuedConnection);
                },
                network, report);
        },
        timers, report);

    app.exec();
    // Nothing in the program quits the loop; should the session do it, the shutdown still runs.
    form.unload();
    return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int kanalwerkFrontEnd(kw::FirstStage* stage) {
    return stage->start.step == kw::ControlStart::Step::HandOver ? handOver(*stage) : run(*stage);
}
