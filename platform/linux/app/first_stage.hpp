// What the kanalwerk executable does before the toolkit is loaded, handed to the Qt front end it
// loads afterwards: the instance lock, the settings as read, and the start's writes once made, so
// that the relays are switched within a millisecond or two of the start and the front end writes
// none of it again.
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include "main/app/control_switches.hpp"
#include "main/app/start_writes.hpp"
#include "main/port/port_policy.hpp"
#include "main/settings/profile_file.hpp"
#include "main/settings/settings_location.hpp"
#include "platform/linux/file_replace_linux.hpp"
#include "platform/linux/instance_linux.hpp"
#include "platform/linux/port_linux.hpp"
#include "platform/linux/process_linux.hpp"
#include "platform/process.hpp"

namespace kw {

struct FirstStage {
    FirstStage(int argcIn, char** argvIn);
    FirstStage(const FirstStage&) = delete;
    FirstStage& operator=(const FirstStage&) = delete;

    int argc;
    char** argv;
    ProgramIdentity identity;
    std::string mqttLibrary;  // the file of the MQTT client, loaded when [MQTT] names a broker
    ControlSwitches control;
    ControlStart start;
    InstanceLinux instance;
    ProcessLinux process;
    FileReplaceLinux files;
    // No ANSI code page here: Windows-1252 is the legacy one, as on a German Windows.
    ProfileFileStore fileStore;
    FolderMakingStore profile;  // the user's folder is made by the first write
    PortLinux portDriver;
    // What the port reports before the front end can show it.
    HeldReports portReports;
    PortPolicy port;

    // Set once the start's writes are made: the front end takes this file and these writes.
    bool written = false;
    std::string settingsFile;
    HeldReports settingsReports;  // of the choice of the file and of reading it
    StartWrites writes;
    // The quit signals, blocked from before the writes until the front end's handlers are
    // there: a signal meanwhile waits and ends the program through its shutdown.
    sigset_t heldSignals{};
};

// The front end's one entry, looked up by this name in the library the executable loads.
inline constexpr const char* kFrontEndEntry = "kanalwerkFrontEnd";
using FrontEndEntry = int (*)(FirstStage*);

}  // namespace kw
