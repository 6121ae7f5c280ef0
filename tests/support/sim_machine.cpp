#include "tests/support/sim_machine.hpp"

#include <atomic>
#include <filesystem>
#include <random>

#include "platform/command_line.hpp"

namespace kw::sim {

class SimMachine::Instances {
public:
    explicit Instances(SimMachine& m) : machine_(m) {}
    // The caller is already in mains_ while it loads, so it must be left out or it would find
    // itself.
    bool otherThan(const MainProcess* self) const {
        for (auto& m : machine_.mains_)
            if (m.get() != self && !m->process.ended) return true;
        return false;
    }

private:
    SimMachine& machine_;
};

bool MainProcess::Instance::anotherInstanceRuns() {
    return machine.instances_->otherThan(self);
}

bool MachineProcess::startProgram(const std::string& commandLine, int showValue) {
    if (showValue != kShowMinimized) return false;
    machine_.started.push_back(commandLine);
    const auto executable = splitProgramFromArguments(commandLine).program;
    const bool exists =
        executable == machine_.mainExecutable() ||
        (executable == machine_.companionExecutable() && machine_.companionInstalled);
    if (!exists) return false;
    machine_.pending_.push_back({commandLine});
    return true;
}

CompanionStart MachineProcess::startCompanion(const std::string& commandLine, int showValue,
                                              std::uint32_t id) {
    if (!startProgram(commandLine, showValue)) return CompanionStart::Failed;
    machine_.pending_.back().starter = main;
    machine_.pending_.back().id = id;
    return CompanionStart::Starting;
}

void MachineProcess::endCompanion() {
    machine_.endCompanionOf(main);
}

void MachineProcess::sleepMs(int ms) {
    machine_.clock.skip(ms);
}

MainProcess::MainProcess(SimMachine& m, std::string args)
    : arguments(std::move(args)), process(m), instance{m, this} {
    process.main = this;
    MainServices services{m.card,  m.clock,    m.store,  process, instance,
                          m.shell, m.pictures, m.dialog, report};
    MainEnvironment env{
        {m.folder_, "kanalwerk", arguments}, kLinuxNaming, {0x10, 0x11, 0x12, 0x13}};
    env.settingsFile = m.chooseSettingsFile;
    form = std::make_unique<MainForm>(services, env);
}

CompanionProcess::CompanionProcess(SimMachine& m, std::string args, std::uint32_t id)
    : arguments(std::move(args)), pid(id), process(m), window(process, arguments, pid) {
    companion = std::make_unique<Companion>(window, process, report);
}

SimMachine::SimMachine(const LegacyCodePage& legacy, const std::string& folderName)
    : profile(legacy, files), instances_(std::make_unique<Instances>(*this)) {
    static std::atomic<int> serial{0};
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() /
        ("kw-machine-" + std::to_string(std::random_device{}()) + "-" + std::to_string(serial++));
    fs::remove_all(dir);
    root_ = dir.string();
    const fs::path folder = folderName.empty() ? dir : dir / folderName;
    fs::create_directories(folder);
    folder_ = folder.string();
}

SimMachine::~SimMachine() {
    // With an error code a failed deletion does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

MainProcess* SimMachine::startMain(const std::string& arguments) {
    // A main program that is not the one running is launched by name, like any other.
    pending_.push_back(
        {quoteWindowsArgument(mainExecutable()) + (arguments.empty() ? "" : " ") + arguments});
    settle();
    return mains_.empty() ? nullptr : mains_.back().get();
}

void SimMachine::power(std::uint32_t wParam) {
    deliver(wParam);
    settle();
}

void SimMachine::deliver(std::uint32_t wParam) {
    for (auto& m : mains_)
        if (!m->process.ended) m->form->hookMessage(kWmPowerBroadcast, wParam);
    for (auto& c : companions_)
        if (!c->process.ended) c->window.deliver(kWmPowerBroadcast, wParam);
}

void SimMachine::sayListening() {
    tellStarters(true);
}

void SimMachine::tellStarters(bool listening) {
    auto unheard = std::move(unheard_);
    unheard_.clear();
    for (CompanionProcess* c : unheard) {
        // One that ended before it listened is seen ending, whether words are held or not.
        if (!c->process.ended && !listening) {
            unheard_.push_back(c);
            continue;
        }
        MainProcess* starter = c->starter;
        c->starter = nullptr;  // heard: it belongs to nobody now
        if (!starter->process.ended) starter->form->companionHeard(c->startId, !c->process.ended);
    }
}

void SimMachine::endCompanionOf(const MainProcess* starter) {
    // Not yet up: it never runs. Up: ended from outside, as TerminateProcess does.
    std::erase_if(pending_, [starter](const Pending& p) { return p.starter == starter; });
    for (auto& c : companions_)
        if (c->starter == starter && !c->process.ended) {
            c->process.ended = true;
            c->process.exitCode = 1;
        }
}

void SimMachine::shellRestarted() {
    for (auto& m : mains_)
        if (!m->process.ended) m->form->hookMessage(SimShell::kTaskbarCreated, 0);
    settle();
}

void SimMachine::settle() {
    const auto gone = [this] {
        tellStarters(false);
        // Before the mains go: a word for a main program that ended is for nobody.
        std::erase_if(unheard_, [](CompanionProcess* c) {
            if (!c->starter->process.ended) return false;
            c->starter = nullptr;
            return true;
        });
        std::erase_if(mains_, [](auto& m) { return m->process.ended; });
        std::erase_if(companions_, [](auto& c) { return c->process.ended; });
    };
    while (!pending_.empty()) {
        // Ended processes are gone before their successors start.
        gone();
        auto batch = std::move(pending_);
        pending_.clear();
        for (const auto& start : batch)
            launch(start);
        if (!holdWords) sayListening();
    }
    gone();
}

bool SimMachine::launch(const Pending& start) {
    auto [executable, arguments] = splitProgramFromArguments(start.commandLine);
    if (executable == mainExecutable()) {
        auto p = std::make_unique<MainProcess>(*this, arguments);
        MainProcess* raw = p.get();
        mains_.push_back(std::move(p));
        std::vector<std::uint32_t> waiting;
        waiting.swap(powerDuringStart);
        raw->form->load([raw, &waiting] {
            for (std::uint32_t wParam : waiting)
                raw->form->hookMessage(kWmPowerBroadcast, wParam);
        });
        return true;
    }
    if (executable == companionExecutable()) {
        auto p = std::make_unique<CompanionProcess>(*this, arguments, nextPid_++);
        p->companion->load(TokenWindow::kWindow);
        p->starter = start.starter;
        p->startId = start.id;
        if (start.starter) unheard_.push_back(p.get());
        companions_.push_back(std::move(p));
        return true;
    }
    return false;
}

MainProcess* SimMachine::runningMain() const {
    for (auto& m : mains_)
        if (!m->process.ended && m->form) return m.get();
    return nullptr;
}

// The pointers belong to companions_ and are valid only until settle() removes the ended process.
std::vector<CompanionProcess*> SimMachine::waitingCompanions() const {
    std::vector<CompanionProcess*> v;
    for (auto& c : companions_)
        if (!c->process.ended) v.push_back(c.get());
    return v;
}

}  // namespace kw::sim
