// The running program, starting other programs and the end of the process, on Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "platform/process.hpp"

namespace kw {

// The word on a started companion: `listening` once its thread waits for input with its
// window up, false when it ended before. Given on a thread of its own.
using CompanionWord = std::function<void(std::uint32_t id, bool listening)>;

class ProcessWindows : public ProcessService {
public:
    ProcessWindows() = default;
    ~ProcessWindows() override;
    ProcessWindows(const ProcessWindows&) = delete;
    ProcessWindows& operator=(const ProcessWindows&) = delete;

    // CreateProcess with STARTF_USESHOWWINDOW and the show value, inheriting no handles, so
    // that the started program holds nothing of the starter (the instance mutex above all).
    bool startProgram(const std::string& commandLine, int showValue) override;
    // As startProgram, keeping the process: a thread waits for it (WaitForInputIdle, then its
    // window) and gives the word. Without a word to give, it listens at once.
    CompanionStart startCompanion(const std::string& commandLine, int showValue,
                                  std::uint32_t id) override;
    void endCompanion() override;
    void endProcess(int exitCode) override;
    void sleepMs(int ms) override;

    void setCompanionWord(CompanionWord word) { word_ = std::move(word); }

private:
    CompanionWord word_;
    void* companion_ = nullptr;  // the process handle of the last companion started
};

// How long the thread waits for a companion to listen. Beyond the form's own bound, which
// decides: a word that comes later finds the handoff given up.
inline constexpr unsigned kCompanionWatchMs = 3000;

// The top-level window (an HWND) of the class `windowClass` that the process `pid` made, or
// null.
void* topWindowOf(std::uint32_t pid, const char* windowClass);

// True when the process `pid` has a top-level window of the class "Ruhewacht". Only that
// process can make one: another account's windows have other ids.
bool companionWindowOf(std::uint32_t pid);

// The folder and name of the running .exe (GetModuleFileName) and the argument text of its
// command line (GetCommandLine), as UTF-8.
ProgramIdentity programIdentityWindows();

// The folder, the file name without its last extension: "C:\A b\Kanalwerk.exe" gives
// "C:\A b" and "Kanalwerk". A drive's root keeps its backslash out ("C:").
ProgramIdentity identityFromPath(const std::string& executablePath,
                                 const std::string& argumentText);

}  // namespace kw
