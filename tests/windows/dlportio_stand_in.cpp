// A stand-in for the port driver "dlportio.dll", for the tests only: every call is appended to
// "dlportio.log" beside the library as "address,value", so the tests see exactly what the
// program asked the driver for, in order. With KW_STAND_IN_CLOCK set, each line also carries
// the time of the call in microseconds (the performance counter), for the measurements.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::wstring logPath() {
    HMODULE self = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&logPath), &self);
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH * 4);
    std::wstring p(path, n);
    return p.substr(0, p.find_last_of(L"\\/") + 1) + L"dlportio.log";
}

}  // namespace

#ifndef KW_WITHOUT_FUNCTION
extern "C" __declspec(dllexport) void __stdcall DlPortWritePortUchar(int address,
                                                                     unsigned char value) {
    char line[64];
    int n = 0;
    if (GetEnvironmentVariableA("KW_STAND_IN_CLOCK", nullptr, 0) > 0) {
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        const double us =
            static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
        n = std::snprintf(line, sizeof line, "%d,%u,%.0f\r\n", address, unsigned{value}, us);
    } else {
        n = std::snprintf(line, sizeof line, "%d,%u\r\n", address, unsigned{value});
    }
    // Opened and closed per call: a program that is killed loses none of its writes.
    HANDLE file = CreateFileW(logPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}
#else
// The library is there, the function is not: the program must go on without it.
extern "C" __declspec(dllexport) void __stdcall DlPortReadPortUchar(int) {}
#endif
