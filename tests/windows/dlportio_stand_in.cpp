// A stand-in for the port driver's library, for the tests only: every call is appended to a log
// beside the library, named as the library ("dlportio.log", "inpoutx64.log"), as "port,value",
// so the tests see exactly what the program asked the driver for, in order, and of which
// library. With KW_STAND_IN_CLOCK set, each line also carries the time of the call in
// microseconds (the performance counter), for the measurements. Flavours: the classic
// DlPortWritePortUchar, the library without it, and the InpOut interface (Out32 and
// IsInpOutDriverOpen), with its driver open or not.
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
    return p.substr(0, p.rfind(L'.')) + L".log";
}

[[maybe_unused]] void record(long port, long value) {
    char line[64];
    int n = 0;
    if (GetEnvironmentVariableA("KW_STAND_IN_CLOCK", nullptr, 0) > 0) {
        LARGE_INTEGER now;
        LARGE_INTEGER frequency;
        QueryPerformanceCounter(&now);
        QueryPerformanceFrequency(&frequency);
        const double us =
            static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(frequency.QuadPart);
        n = std::snprintf(line, sizeof line, "%ld,%ld,%.0f\r\n", port, value, us);
    } else {
        n = std::snprintf(line, sizeof line, "%ld,%ld\r\n", port, value);
    }
    // Opened and closed per call: a program that is killed loses none of its writes.
    HANDLE file = CreateFileW(logPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(n), &written, nullptr);
    CloseHandle(file);
}

}  // namespace

#if defined(KW_INPOUT)
// The port as the library takes it, its 16 bits; the value as passed, so that a sign that
// should not be there shows.
extern "C" __declspec(dllexport) void __stdcall Out32(short port, short value) {
    record(static_cast<unsigned short>(port), value);
}

extern "C" __declspec(dllexport) BOOL __stdcall IsInpOutDriverOpen() {
#ifdef KW_DRIVER_CLOSED
    return FALSE;
#else
    return TRUE;
#endif
}
#elif !defined(KW_WITHOUT_FUNCTION)
extern "C" __declspec(dllexport) void __stdcall DlPortWritePortUchar(int address,
                                                                     unsigned char value) {
    record(address, value);
}
#else
// The library is there, the function is not: the program must go on without it.
extern "C" __declspec(dllexport) void __stdcall DlPortReadPortUchar(int) {}
#endif
