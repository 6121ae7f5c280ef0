// Kanalwerk on Linux, its first stage: everything up to the start's port writes runs here,
// without the toolkit; the Qt front end, a shared library, is loaded only after them and takes
// over what this stage holds.
#include <dlfcn.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "main/app/control_switches.hpp"
#include "main/app/start_switches.hpp"
#include "main/app/start_writes.hpp"
#include "main/settings/settings.hpp"
#include "main/settings/settings_location.hpp"
#include "main/text/cp1252.hpp"
#include "platform/linux/app/display_check_x11.hpp"
#include "platform/linux/app/first_stage.hpp"
#include "platform/linux/session_bus_linux.hpp"
#include "platform/linux/settings_folder_linux.hpp"
#include "platform/program_info.hpp"
#include "platform/settings_folder.hpp"

namespace kw {

FirstStage::FirstStage(int argcIn, char** argvIn)
    : argc(argcIn),
      argv(argvIn),
      identity(programIdentity(argc, argv)),
      // Switches that command the relays go to a running program on the session bus: no display
      // needed, a shell of the user will do.
      control(controlSwitches(identity.argumentText)),
      fileStore(windows1252(), files),
      profile(fileStore),
      port(portDriver, portReports, [](const std::string& line) {
          std::cerr << line + '\n' << std::flush;
      }) {}

}  // namespace kw

namespace {

// The package keeps the front end and the MQTT client in a folder of its own; a build runs them
// from its build folder, wherever a copy of the program is.
std::string libraryFile(const std::string& programFolder, const char* installed,
                        const char* built) {
    struct stat st {};
    if (stat(kw::installedMarkLinux(programFolder).c_str(), &st) == 0)
        return programFolder + "/../" + installed;
    return built;
}

int runFrontEnd(kw::FirstStage& stage) {
    stage.mqttLibrary = libraryFile(stage.identity.folder, KW_MQTT_INSTALLED, KW_MQTT_BUILD_FILE);
    const std::string file =
        libraryFile(stage.identity.folder, KW_FRONT_END_INSTALLED, KW_FRONT_END_BUILD_FILE);
    void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* found = library ? dlsym(library, kw::kFrontEndEntry) : nullptr;
    if (!found) {
        const char* why = dlerror();
        std::cerr << "kanalwerk: die Bedienoberfläche " + file + " lässt sich nicht laden (" +
                         (why ? why : "kein Einsprungpunkt") + ")\n"
                  << std::flush;
        return 1;
    }
    kw::FrontEndEntry entry = nullptr;
    static_assert(sizeof entry == sizeof found);
    std::memcpy(&entry, &found, sizeof entry);
    return entry(&stage);
}

// The start-up's writes, from the file the start-up will read, through the port it will write
// to; what the choice of the file and the port report is held for the front end, which says it
// where the start-up reaches it.
void writeStart(kw::FirstStage& stage, const std::string& arguments) {
    sigemptyset(&stage.heldSignals);
    for (const int number : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stage.heldSignals, number);
    pthread_sigmask(SIG_BLOCK, &stage.heldSignals, nullptr);
    stage.fileStore.reportTo(stage.settingsReports);
    stage.settingsFile = kw::settingsFileChooser(stage.identity.folder, kw::kSettingsFoldersLinux,
                                                 kw::kLinuxNaming.separator, stage.files,
                                                 stage.profile, stage.settingsReports)();
    const std::string file =
        stage.settingsFile.empty()
            ? kw::SettingsPath(stage.identity.folder, kw::kLinuxNaming.separator)
            : stage.settingsFile;
    stage.writes =
        kw::writeStartState(arguments, stage.profile, file, stage.port, stage.portReports);
    stage.written = true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto info = kw::infoText(argc, argv, "kanalwerk", kw::kKanalwerkHelp)) {
        std::fputs(info->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Scripts read the card lines through a pipe and may stop reading ("| head"): a line that
    // cannot be written is lost, and nothing else changes.
    std::signal(SIGPIPE, SIG_IGN);
    // Lives to the end of the process, which ends through the front end.
    static kw::FirstStage stage(argc, argv);
    stage.start = kw::controlStart(stage.control, stage.instance);
    if (stage.start.step == kw::ControlStart::Step::End) {
        std::cerr << stage.start.line << std::flush;
        return stage.start.exitCode;
    }
    if (stage.start.step == kw::ControlStart::Step::HandOver) return runFrontEnd(stage);
    // Qt aborts where it finds no display ("Reinstalling the application may fix this
    // problem"): one line says what is missing instead, and the relays stay as they are.
    const kw::DisplayCheck display = kw::checkDisplay();
    if (!display.problem.empty()) {
        std::cerr << display.problem + '\n' << std::flush;
        return 1;
    }
    // The companion and the program it starts again get the environment as it was given.
    if (!display.platform.empty() && setenv("QT_QPA_PLATFORM", display.platform.c_str(), 1) == 0)
        stage.process.leaveOutOfStarted("QT_QPA_PLATFORM");
    if (kw::keepSessionBusFromLaunching()) stage.process.leaveOutOfStarted(kw::kSessionBusVariable);
    // Through shared memory the X server is asked to confirm each picture before the next is
    // drawn, a round trip at every blink tick of an open window; through the socket it is not.
    if (!std::getenv("QT_XCB_NO_MITSHM") && setenv("QT_XCB_NO_MITSHM", "1", 1) == 0)
        stage.process.leaveOutOfStarted("QT_XCB_NO_MITSHM");
    // A second instance ends in the front end, which tells why nothing appears. The pause of
    // -wait runs there too: during it the program already holds its standby delay lock and its
    // name on the session bus, which take the toolkit's bus client; the writes follow the pause.
    const std::string arguments = kw::startArguments(stage.identity.argumentText);
    if (kw::writesBeforeWindow(arguments, stage.instance.anotherInstanceRuns()))
        writeStart(stage, arguments);
    return runFrontEnd(stage);
}
