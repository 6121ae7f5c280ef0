/*
 * Starts other programs, pauses and ends the process, and works out the running program's identity
 * with Win32 calls. For the identity, the module path and the command line are fetched as UTF-16
 * and converted to UTF-8. identityFromPath then does nothing but split strings.
 */
#include "platform/windows/process_windows.hpp"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/windows/text_windows.hpp"

namespace kw {

bool ProcessWindows::startProgram(const std::string& commandLine, int showValue) {
    // CreateProcess may write into the line it is given.
    std::wstring line = wideFromUtf8(commandLine);
    line.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(showValue);
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info))
        return false;
    // Closing these does not stop the started program; it gives up this process's references,
    // which would otherwise leak with each start.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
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
