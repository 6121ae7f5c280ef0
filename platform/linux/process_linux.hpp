// Starting programs from a Windows-form command line, the running program as Linux reports it,
// sleeping and ending the process.
#pragma once

#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kw {

// A descriptor handed to a started program under its own number, named in an environment
// variable of that program.
struct PassedDescriptor {
    int fd = -1;
    std::string variable;
};

class ProcessLinux : public ProcessService {
public:
    // The first token is started directly: no shell, no search of PATH. The show value has no
    // meaning here. The program starts in a session of its own, so that it outlives the
    // starter's terminal and process group, as a Windows process would.
    bool startProgram(const std::string& commandLine, int showValue) override;
    // The same, and the started program inherits `passed.fd`; here it stays close-on-exec, so
    // no other start and no library's child ever gets it. A negative fd passes nothing. The
    // variable is removed from the started program's environment when nothing is passed.
    bool startProgramPassing(const std::string& commandLine, const PassedDescriptor& passed);
    // Flushes standard output and standard error, then _exit: the shutdown saved everything.
    [[noreturn]] void endProcess(int exitCode) override;
    void sleepMs(int ms) override;
    // A variable the program set for itself only: the programs it starts get the environment
    // without it, as the program was given it.
    void leaveOutOfStarted(std::string variable) { leftOut_.push_back(std::move(variable)); }

private:
    std::vector<std::string> leftOut_;
};

// The running program: folder and name from /proc/self/exe, argument text from argv[1..].
ProgramIdentity programIdentity(int argc, const char* const* argv);
// The same from a given executable path; a path the kernel marks " (deleted)" (the file was
// replaced while running) names the file that replaced it.
ProgramIdentity programIdentityFrom(const std::string& executablePath,
                                    const std::vector<std::string>& arguments);

}  // namespace kw
