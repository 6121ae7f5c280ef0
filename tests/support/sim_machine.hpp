// A whole simulated computer for scenarios: one relay card, one program folder with its settings
// file, and the processes of Kanalwerk and Ruhewacht that start each other through command lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "companion/companion.hpp"
#include "companion/token_window.hpp"
#include "main/app/main_form.hpp"
#include "main/settings/profile_file.hpp"
#include "main/settings/settings_location.hpp"
#include "platform/sim/sim_port.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/virtual_clock.hpp"

namespace kw::sim {

class SimMachine;

// A process's view of the machine: starts go to the machine and run once the current event
// is over, as a separate process would.
class MachineProcess : public ProcessService {
public:
    explicit MachineProcess(SimMachine& machine) : machine_(machine) {}
    bool startProgram(const std::string& commandLine, int showValue) override;
    // The companion is on its way; its word comes once it runs (SimMachine::settle).
    CompanionStart startCompanion(const std::string& commandLine, int showValue,
                                  std::uint32_t id) override;
    void endCompanion() override;
    void endProcess(int code) override {
        ended = true;
        exitCode = code;
    }
    void sleepMs(int ms) override;

    bool ended = false;
    int exitCode = -1;

    // The main program this process is, for the companion's word; null for a companion.
    struct MainProcess* main = nullptr;

private:
    SimMachine& machine_;
};

struct MainProcess {
    MainProcess(SimMachine& machine, std::string arguments);
    struct Instance : InstanceService {
        Instance(SimMachine& m, const MainProcess* s) : machine(m), self(s) {}
        bool anotherInstanceRuns() override;
        SimMachine& machine;
        const MainProcess* self;
    };
    std::string arguments;
    MachineProcess process;
    Instance instance;
    SimReport report;
    std::unique_ptr<MainForm> form;
};

// Ruhewacht on the machine: the same window without a window as on Linux, on its own pid.
struct CompanionProcess {
    CompanionProcess(SimMachine& machine, std::string arguments, std::uint32_t pid);
    std::string arguments;
    std::uint32_t pid;
    MachineProcess process;
    SimReport report;
    TokenWindow window;
    std::unique_ptr<Companion> companion;
    // The main program that started it for a handoff and waits for its word, with the id.
    MainProcess* starter = nullptr;
    std::uint32_t startId = 0;
};

// The plain file steps, counted: each replacement of a file is one durable write on a real
// system (its sync, its rename and the folder's sync).
class CountedFileReplace : public FileReplaceService {
public:
    FileEntry entry(const std::filesystem::path& path) override {
        return PlainFileReplace().entry(path);
    }
    Read readFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& data,
                  FileState& state) override {
        return PlainFileReplace().readFile(path, limit, data, state);
    }
    Created createFile(const std::filesystem::path& file, std::string_view data,
                       const FileState* like) override {
        return PlainFileReplace().createFile(file, data, like);
    }
    bool replace(const std::filesystem::path& temp, const std::filesystem::path& target) override {
        ++replacements;
        return PlainFileReplace().replace(temp, target);
    }
    int replacements = 0;
};

class SimMachine {
public:
    // A fresh, empty program folder, named `folderName` when one is given, inside a folder of
    // its own; what is not UTF-8 in its settings file is in `legacy`.
    explicit SimMachine(const LegacyCodePage& legacy = windows1252(),
                        const std::string& folderName = "");
    ~SimMachine();

    const std::string& folder() const { return folder_; }
    std::string settingsFile() const { return folder_ + "/kanalwerk.dat"; }
    std::string mainExecutable() const { return folder_ + "/kanalwerk"; }
    std::string companionExecutable() const { return folder_ + "/ruhewacht"; }

    // The user starts Kanalwerk with this argument text; runs its start-up.
    MainProcess* startMain(const std::string& arguments);
    // Delivers a power notification to every running process, then lets what they started run.
    void power(std::uint32_t wParam);
    // The same without letting anything started run: a companion started meanwhile does not
    // exist yet, as between a suspend notice and a resume that comes at once.
    void deliver(std::uint32_t wParam);
    void suspend() { power(4); }
    void resume() { power(7); }
    // The shell comes back: its "TaskbarCreated" reaches every running main program.
    void shellRestarted();
    // Lets processes that were started run their start-up, and removes those that ended.
    void settle();

    MainProcess* runningMain() const;
    std::vector<CompanionProcess*> waitingCompanions() const;
    bool companionInstalled = true;
    // Power notifications that reach the next main program while its start-up runs: they wait
    // in its queue, as the system's do during the pause of -wait, until the start-up hands them
    // in at its end.
    std::vector<std::uint32_t> powerDuringStart;
    // A companion's word that it listens reaches its main program at once when it is up; held,
    // it waits for sayListening, so that a notice can come between the two.
    bool holdWords = false;
    void sayListening();

    VirtualClock clock;
    SimPort card{&clock};
    CountedFileReplace files;
    ProfileFileStore profile;
    FolderMakingStore store{profile};  // what the programs write through
    // Handed to every main program as its choice of settings file; unset: the program folder's.
    std::function<std::string()> chooseSettingsFile;
    SimShell shell;
    SimPictures pictures;
    SimDialog dialog;
    std::vector<std::string> started;  // every command line any process started

private:
    friend class MachineProcess;
    friend struct MainProcess;
    friend struct MainProcess::Instance;
    class Instances;

    struct Pending {
        std::string commandLine;
        MainProcess* starter = nullptr;  // set for a companion started for a handoff
        std::uint32_t id = 0;
    };
    bool launch(const Pending& start);
    void endCompanionOf(const MainProcess* starter);
    // Hands each waiting main program the word of its companion: of those that ended, and with
    // `listening` of all.
    void tellStarters(bool listening);

    std::string root_;  // removed at the end, with the program folder in it
    std::string folder_;
    std::unique_ptr<Instances> instances_;
    std::vector<Pending> pending_;
    std::vector<CompanionProcess*> unheard_;  // up, their word held
    std::vector<std::unique_ptr<MainProcess>> mains_;
    std::vector<std::unique_ptr<CompanionProcess>> companions_;
    std::uint32_t nextPid_ = 100;
};

}  // namespace kw::sim
