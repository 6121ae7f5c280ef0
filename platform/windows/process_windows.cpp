#include "platform/windows/process_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/windows/text_windows.hpp"

namespace kw {

namespace {

bool create(const std::string& commandLine, int showValue, PROCESS_INFORMATION& info) {
    // CreateProcess may write into the line it is given.
    std::wstring line = wideFromUtf8(commandLine);
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showValue);
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    CloseHandle(info.hThread);
    return true;
}

struct Watch {
    HANDLE process;  // the thread's own handle
    DWORD pid;
    std::uint32_t id;
    CompanionWord word;
};

bool ended(HANDLE process) {
    return WaitForSingleObject(process, 0) != WAIT_TIMEOUT;
}

DWORD WINAPI watchCompanion(void* parameter) {
    std::unique_ptr<Watch> watch(static_cast<Watch*>(parameter));
    const DWORD start = GetTickCount();
    bool listening = false;
    // Idle: its thread waits for input, which the companion first does in its message loop,
    // behind its window and its procedure. It returns at once for a process that ended or has
    // no message queue (a console program), so the window is what counts in the end.
    WaitForInputIdle(watch->process, kCompanionWatchMs);
    while (!ended(watch->process) && GetTickCount() - start < kCompanionWatchMs) {
        if (companionWindowOf(watch->pid)) {
            listening = true;
            break;
        }
        Sleep(10);
    }
    watch->word(watch->id, listening);
    CloseHandle(watch->process);
    return 0;
}

struct WindowSearch {
    DWORD pid;
    const char* windowClass;
    HWND found = nullptr;
};

BOOL CALLBACK findWindowOfProcess(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD pid = 0;
    char name[64] = "";
    if (GetWindowThreadProcessId(window, &pid) && pid == search->pid &&
        GetClassNameA(window, name, sizeof name) > 0 && lstrcmpA(name, search->windowClass) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void* topWindowOf(std::uint32_t pid, const char* windowClass) {
    WindowSearch search{pid, windowClass};
    EnumWindows(findWindowOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool companionWindowOf(std::uint32_t pid) {
    return topWindowOf(pid, "Ruhewacht") != nullptr;
}

ProcessWindows::~ProcessWindows() {
    if (companion_) CloseHandle(companion_);
}

bool ProcessWindows::startProgram(const std::string& commandLine, int showValue) {
    PROCESS_INFORMATION info{};
    if (!create(commandLine, showValue, info)) return false;
    CloseHandle(info.hProcess);
    return true;
}

CompanionStart ProcessWindows::startCompanion(const std::string& commandLine, int showValue,
                                              std::uint32_t id) {
    if (!word_) return ProcessService::startCompanion(commandLine, showValue, id);
    PROCESS_INFORMATION info{};
    if (!create(commandLine, showValue, info)) return CompanionStart::Failed;
    HANDLE own = nullptr;
    const HANDLE self = GetCurrentProcess();
    auto watch = std::make_unique<Watch>(Watch{nullptr, info.dwProcessId, id, word_});
    if (DuplicateHandle(self, info.hProcess, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        watch->process = own;
        Watch* handed = watch.release();  // the thread's from its start
        if (HANDLE thread = CreateThread(nullptr, 0, watchCompanion, handed, 0, nullptr)) {
            CloseHandle(thread);
        } else {
            CloseHandle(own);
            watch.reset(handed);
        }
    }
    if (watch) {
        // Nobody to give the word: the companion would bring back a program that stays.
        TerminateProcess(info.hProcess, 1);
        CloseHandle(info.hProcess);
        return CompanionStart::Failed;
    }
    if (companion_) CloseHandle(companion_);
    companion_ = info.hProcess;
    return CompanionStart::Starting;
}

void ProcessWindows::endCompanion() {
    if (!companion_) return;
    TerminateProcess(companion_, 1);
    CloseHandle(companion_);
    companion_ = nullptr;
}

void ProcessWindows::endProcess(int exitCode) {
    // ExitProcess skips the C runtime's own flushing, so buffered output would be lost.
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(exitCode));
}

void ProcessWindows::sleepMs(int ms) {
    // A negative value would wrap: -1 becomes INFINITE.
    if (ms > 0) Sleep(static_cast<DWORD>(ms));
}

ProgramIdentity identityFromPath(const std::string& executablePath,
                                 const std::string& argumentText) {
    ProgramIdentity id;
    const auto slash = executablePath.find_last_of("\\/");
    const std::string file =
        slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
    id.folder = slash == std::string::npos ? std::string() : executablePath.substr(0, slash);
    const auto dot = file.rfind('.');
    // "a.b.exe" gives "a.b", and ".tool" stays whole.
    id.executableName = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    id.argumentText = argumentText;
    return id;
}

ProgramIdentity programIdentityWindows() {
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut: after 260 characters try 520,
        // then 1040.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return identityFromPath(utf8FromWide(std::wstring_view(path.data(), path.size())),
                            argumentTextOf(utf8FromWide(GetCommandLineW())));
}

}  // namespace kw
