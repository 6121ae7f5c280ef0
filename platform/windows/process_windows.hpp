// The running program, starting other programs and the end of the process, on Windows.
#pragma once

#include <string>

#include "platform/process.hpp"

namespace kw {

class ProcessWindows : public ProcessService {
public:
    // CreateProcess with STARTF_USESHOWWINDOW and the show value, inheriting no handles, so
    // that the started program holds nothing of the starter (the instance mutex above all).
    bool startProgram(const std::string& commandLine, int showValue) override;
    void endProcess(int exitCode) override;
    void sleepMs(int ms) override;
};

// The folder and name of the running .exe (GetModuleFileName) and the argument text of its
// command line (GetCommandLine), as UTF-8.
ProgramIdentity programIdentityWindows();

// The folder, the file name without its last extension: "C:\A b\Kanalwerk.exe" gives
// "C:\A b" and "Kanalwerk". A drive's root keeps its backslash out ("C:").
ProgramIdentity identityFromPath(const std::string& executablePath,
                                 const std::string& argumentText);

}  // namespace kw
