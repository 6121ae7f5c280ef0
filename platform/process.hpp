// The running program as the platform reports it, starting other programs, and the end.
#pragma once

#include <cstdint>
#include <string>

namespace kw {

// How the platform names files: the handoff command line and the settings path use it.
struct PlatformNaming {
    char separator;                // '\\' on Windows, '/' on Linux
    std::string executableSuffix;  // ".exe" on Windows, empty on Linux
    std::string companionFile;     // "Ruhewacht.exe" on Windows, "ruhewacht" on Linux
    // A Linux file name may hold '"', which a Windows one cannot: there the paths of a command
    // line are quoted by the Windows rules, so that the line splits back into the same paths.
    bool quotesInNames;
};

inline const PlatformNaming kWindowsNaming{'\\', ".exe", "Ruhewacht.exe", false};
inline const PlatformNaming kLinuxNaming{'/', "", "ruhewacht", true};

struct ProgramIdentity {
    std::string folder;          // the folder of the running executable, no trailing separator
    std::string executableName;  // the executable's file name without its extension
    std::string argumentText;    // the command line without the program's own path
};

inline constexpr int kShowMinimized = 2;  // SW_SHOWMINIMIZED

// What a start of the companion for the handoff gave.
enum class CompanionStart {
    Failed,
    // It hears the resume from now on, or the platform holds the sleep back until it does.
    Listening,
    // On its way: the platform hands the form one word for this start later (MainForm::
    // companionHeard), unless endCompanion comes first.
    Starting,
};

class ProcessService {
public:
    virtual ~ProcessService() = default;
    // The first token names the executable, the rest is its argument text. Returns at once;
    // false when the program could not be started.
    virtual bool startProgram(const std::string& commandLine, int showValue) = 0;
    // Starts the companion of the handoff; `id` comes back with the word on it. By default a
    // started companion counts as listening: right where the platform holds the sleep back until
    // it does (logind's delay lock, handed over).
    virtual CompanionStart startCompanion(const std::string& commandLine, int showValue,
                                          std::uint32_t /*id*/) {
        return startProgram(commandLine, showValue) ? CompanionStart::Listening
                                                    : CompanionStart::Failed;
    }
    // Ends the companion the last startCompanion started, if it still runs: it must not bring
    // back anything once the main program stays.
    virtual void endCompanion() {}
    // Ends the process at once. Does not return on a real platform; the simulation records it
    // and returns, so callers return right after it.
    virtual void endProcess(int exitCode) = 0;
    // Blocks the thread, as the start-up pause does.
    virtual void sleepMs(int ms) = 0;
};

// True when another instance of the main program already runs. Asked once, at start-up; the
// answer holds for the life of this process.
class InstanceService {
public:
    virtual ~InstanceService() = default;
    virtual bool anotherInstanceRuns() = 0;
};

// A failure the user should learn of without a modal box (standard error, a tray balloon).
class ReportService {
public:
    virtual ~ReportService() = default;
    virtual void report(const std::string& message) = 0;
};

}  // namespace kw
