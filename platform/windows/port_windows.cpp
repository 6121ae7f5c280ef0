#include "platform/windows/port_windows.hpp"

#include <windows.h>

#include <cfgmgr32.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kw {
namespace {

// The machine a PE file is built for (IMAGE_FILE_MACHINE_*), 0 when it is none.
WORD machineOf(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char head[4096];
    DWORD n = 0;
    const BOOL ok = ReadFile(file, head, sizeof head, &n, nullptr);
    CloseHandle(file);
    if (!ok || n < 0x40 || head[0] != 'M' || head[1] != 'Z') return 0;
    const DWORD pe = head[0x3C] | (head[0x3D] << 8) | (head[0x3E] << 16) |
                     (static_cast<DWORD>(head[0x3F]) << 24);
    if (pe + 6 > n || head[pe] != 'P' || head[pe + 1] != 'E' || head[pe + 2] || head[pe + 3])
        return 0;
    return static_cast<WORD>(head[pe + 4] | (head[pe + 5] << 8));
}

// Whether the driver beside the program is a library for the other word size.
bool besideProgramIsOtherMachine() {
    wchar_t exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    std::wstring path(exe, n);
    path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"dlportio.dll";
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    const WORD found = machineOf(path);
    return found != 0 && found != own;
}

// The device setup class "Ports" (serial and parallel ports),
// {4d36e978-e325-11ce-bfc1-08002be10318}.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// The device's "PortName" ("LPT1", "COM3"): the parallel ports are those named LPTn.
bool isParallelPort(HDEVINFO set, SP_DEVINFO_DATA& device) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return false;
    wchar_t name[64] = {};
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG result =
        RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && type == REG_SZ && (name[0] == L'L' || name[0] == L'l') &&
           (name[1] == L'P' || name[1] == L'p') && (name[2] == L'T' || name[2] == L't');
}

// The I/O ranges of the device's allocated (else boot) configuration.
void addIoRanges(DEVINST device, std::vector<PortRange>& ranges) {
    LOG_CONF config = 0;
    if (CM_Get_First_Log_Conf(&config, device, ALLOC_LOG_CONF) != CR_SUCCESS &&
        CM_Get_First_Log_Conf(&config, device, BOOT_LOG_CONF) != CR_SUCCESS)
        return;
    RES_DES current = static_cast<RES_DES>(config);
    bool first = true;
    for (;;) {
        RES_DES next = 0;
        if (CM_Get_Next_Res_Des(&next, current, ResType_IO, nullptr, 0) != CR_SUCCESS) break;
        if (!first) CM_Free_Res_Des_Handle(current);
        first = false;
        current = next;
        ULONG size = 0;
        if (CM_Get_Res_Des_Data_Size(&size, current, 0) != CR_SUCCESS || size < sizeof(IO_DES))
            continue;
        std::vector<char> data(size);
        if (CM_Get_Res_Des_Data(current, data.data(), size, 0) != CR_SUCCESS) continue;
        IO_DES header;
        std::memcpy(&header, data.data(), sizeof header);
        if (header.IOD_Alloc_Base != 0 && header.IOD_Alloc_End >= header.IOD_Alloc_Base &&
            header.IOD_Alloc_End <= 0xFFFF)
            ranges.push_back({static_cast<std::uint32_t>(header.IOD_Alloc_Base),
                              static_cast<std::uint32_t>(header.IOD_Alloc_End)});
    }
    if (!first) CM_Free_Res_Des_Handle(current);
    CM_Free_Log_Conf_Handle(config);
}

}  // namespace

std::vector<PortRange> PortWindows::listedParallelPorts() {
    std::vector<PortRange> ranges;
    HDEVINFO set = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ranges;
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &device); ++i)
        if (isParallelPort(set, device)) addIoRanges(device.DevInst, ranges);
    SetupDiDestroyDeviceInfoList(set);
    return ranges;
}

PortWindows::PortWindows(std::function<void(const std::string&)> say) : say_(std::move(say)) {}

std::string PortWindows::wayName() const {
    return way_ == Way::Driver ? kPortDriverFile : "";
}

PortWindows::~PortWindows() {
    if (library_) FreeLibrary(static_cast<HMODULE>(library_));
}

bool PortWindows::open(std::uint16_t) {
    if (way_ != Way::Unchosen) return way_ == Way::Driver;
    // The program's folder comes first in the search, then the system's folders and PATH.
    HMODULE library = LoadLibraryA(kPortDriverFile);
    FARPROC function = library ? GetProcAddress(library, kPortDriverFunction) : nullptr;
    if (function) {
        library_ = library;
        // The driver exports it as void __stdcall (int, unsigned char); GetProcAddress knows
        // no signatures.
        write_ = reinterpret_cast<WriteFunction>(reinterpret_cast<void (*)()>(function));
        way_ = Way::Driver;
        say_(std::string("port: ") + kPortDriverFile);
        return true;
    }
    std::string missing = library
                              ? std::string(kPortDriverFunction) + " fehlt in " + kPortDriverFile
                              : std::string(kPortDriverFile) + " nicht gefunden";
    // The usual driver is a 32-bit library, which a 64-bit program cannot load (nor the other
    // way round): the user needs the other build, not another driver.
    if (!library && besideProgramIsOtherMachine())
        missing = std::string(kPortDriverFile) +
                  (sizeof(void*) == 8 ? " ist eine 32-Bit-Bibliothek; sie braucht Kanalwerk für "
                                        "32 Bit"
                                      : " ist eine 64-Bit-Bibliothek; sie braucht Kanalwerk für "
                                        "64 Bit");
    if (library) FreeLibrary(library);
    way_ = Way::Simulated;
    say_("port: simulated card (" + missing + ")");
    missing_ = missing;
    return false;
}

void PortWindows::write(std::int32_t address, std::uint8_t value) {
    if (way_ == Way::Driver) write_(address, value);
}

}  // namespace kw
