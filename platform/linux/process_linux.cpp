#include "platform/linux/process_linux.hpp"

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "platform/command_line.hpp"

extern char** environ;

namespace kw {

namespace {

// Owns the two posix_spawn objects, so they are destroyed however spawn returns. Copying is
// deleted because a copy would destroy the same objects twice.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        // The starter's blocked and ignored signals are its own business, not the child's.
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &all);
        // The mask and the default set above take effect only through their flags.
        posix_spawnattr_setflags(
            &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
};

bool spawn(const std::string& commandLine, const PassedDescriptor* passed,
           const std::vector<std::string>& leftOut) {
    std::vector<std::string> args = splitWindowsCommandLine(commandLine);
    if (args.empty()) return false;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (auto& a : args)
        argv.push_back(a.data());
    // exec needs a closing null. The pointers refer into args, which must stay unchanged until the
    // spawn.
    argv.push_back(nullptr);

    std::vector<std::string> ownEnv;
    const std::string prefix = passed ? passed->variable + "=" : std::string();
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        // An old value is dropped even when the new fd is negative; left in, it would come before
        // the new entry and getenv in the child would find it first.
        if (passed && entry.starts_with(prefix)) continue;
        // The '=' must follow the name directly: leaving out "AB" drops "AB=1" but keeps "ABC=1",
        // where the character at index 2 is 'C'.
        if (std::ranges::any_of(leftOut, [entry](const std::string& name) {
                return entry.starts_with(name) && entry.size() > name.size() &&
                       entry[name.size()] == '=';
            }))
            continue;
        ownEnv.emplace_back(*e);
    }
    SpawnSetup setup;
    if (passed && passed->fd >= 0) {
        ownEnv.push_back(prefix + std::to_string(passed->fd));
        // dup2 onto itself clears close-on-exec in the child only.
        posix_spawn_file_actions_adddup2(&setup.actions, passed->fd, passed->fd);
    }
    // Pointers are taken only once ownEnv is complete, since a later push_back could move the
    // strings.
    std::vector<char*> envp;
    envp.reserve(ownEnv.size() + 1);
    for (auto& e : ownEnv)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    // glibc's posix_spawn waits for the exec and returns its error, so a missing or
    // non-executable program comes back here as false.
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data()) == 0;
}

}  // namespace

bool ProcessLinux::startProgram(const std::string& commandLine, int /*showValue*/) {
    return spawn(commandLine, nullptr, leftOut_);
}

bool ProcessLinux::startProgramPassing(const std::string& commandLine,
                                       const PassedDescriptor& passed) {
    return spawn(commandLine, &passed, leftOut_);
}

void ProcessLinux::endProcess(int exitCode) {
    // The C++ streams stay in step with stdio (nothing turns that off): stdio's flush is theirs.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(exitCode);
}

void ProcessLinux::sleepMs(int ms) {
    if (ms <= 0) return;
    // 1500 ms becomes 1 s and 500 * 1000000 = 500000000 ns, which keeps the nanoseconds below one
    // full second as nanosleep demands.
    timespec left{ms / 1000, (ms % 1000) * 1000000L};
    // An interrupted nanosleep stores the remaining time in left, so the next round sleeps only
    // the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

ProgramIdentity programIdentityFrom(const std::string& executablePath,
                                    const std::vector<std::string>& arguments) {
    std::string path = executablePath;
    constexpr std::string_view kDeleted = " (deleted)";
    if (path.ends_with(kDeleted)) path.erase(path.size() - kDeleted.size());
    ProgramIdentity id;
    const auto slash = path.rfind('/');
    // "/opt/kw/app" gives folder "/opt/kw" and name "app"; a path without a slash is all name and
    // leaves the folder empty.
    if (slash == std::string::npos) {
        id.executableName = path;
    } else {
        id.folder = path.substr(0, slash);  // "" for the root: the core adds the separator
        id.executableName = path.substr(slash + 1);
    }
    id.argumentText = joinWindowsArguments(arguments);
    return id;
}

ProgramIdentity programIdentity(int argc, const char* const* argv) {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link, argv[0] is resolved against the current directory, so this holds
    // only while that is still the starting one.
    if (ec && argc > 0) exe = std::filesystem::absolute(argv[0], ec).lexically_normal();
    return programIdentityFrom(exe.string(), arguments);
}

}  // namespace kw
