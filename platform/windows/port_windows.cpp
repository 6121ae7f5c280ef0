#include "platform/windows/port_windows.hpp"

#include <windows.h>

#include <cfgmgr32.h>
#include <delayimp.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/windows/text_windows.hpp"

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

std::wstring wide(const char* ascii) {
    return std::wstring(ascii, ascii + std::strlen(ascii));
}

std::wstring programFolder() {
    wchar_t exe[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 4);
    const std::wstring path(exe, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string fileOf(HMODULE module) {
    wchar_t path[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 4);
    return utf8FromWide(std::wstring_view(path, n));
}

// Whether the library of that name beside the program is one for the other word size.
bool besideProgramIsOtherMachine(const char* name) {
    const WORD own = sizeof(void*) == 8 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386;
    const WORD found = machineOf(programFolder() + wide(name));
    return found != 0 && found != own;
}

constexpr DWORD kSafePlaces = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

// The library from the program's folder or the system folder, never from the current folder nor
// PATH; null when it is in neither (or cannot be loaded).
HMODULE loadFromSafePlaces(const char* name) {
    HMODULE module = LoadLibraryExW(wide(name).c_str(), nullptr, kSafePlaces);
    if (module || GetLastError() != ERROR_INVALID_PARAMETER) return module;
    // A Windows 7 without the update that brought the search flags: the same two folders, each
    // by its full path.
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    std::vector<std::wstring> folders{programFolder()};
    if (n > 0 && n < MAX_PATH) folders.push_back(std::wstring(system, n) + L"\\");
    for (const std::wstring& folder : folders) {
        module =
            LoadLibraryExW((folder + wide(name)).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (module) return module;
    }
    return nullptr;
}

// GetProcAddress knows no signatures: the caller names the one the interface documents.
template <typename Function>
Function functionOf(HMODULE module, const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

std::string otherBuild() {
    return sizeof(void*) == 8 ? "32" : "64";
}

std::string otherMachineReason(const char* name) {
    return std::string(name) + " ist eine " + otherBuild() +
           "-Bit-Bibliothek; sie braucht Kanalwerk für " + otherBuild() + " Bit";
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
    // The name alone: the card's record goes to the broker, which need not learn the user's
    // folders.
    return way_ == Way::Driver ? path_.substr(path_.find_last_of("\\/") + 1) : "";
}

PortWindows::~PortWindows() {
    if (library_) FreeLibrary(static_cast<HMODULE>(library_));
}

bool PortWindows::takeInpOut(std::vector<NotUsed>& notUsed) {
    HMODULE library = loadFromSafePlaces(kInpOutFile);
    if (!library) {
        if (besideProgramIsOtherMachine(kInpOutFile))
            notUsed.push_back({otherMachineReason(kInpOutFile), {}});
        // The zip of the InpOut interface holds both libraries; the one of the other build beside
        // the program means the user took the wrong one.
        const char* other = sizeof(void*) == 8 ? "inpout32.dll" : "inpoutx64.dll";
        if (GetFileAttributesW((programFolder() + wide(other)).c_str()) != INVALID_FILE_ATTRIBUTES)
            notUsed.push_back({std::string(other) + " gehört zu Kanalwerk für " + otherBuild() +
                                   " Bit, dieses braucht " + kInpOutFile,
                               {}});
        return false;
    }
    const std::string path = fileOf(library);
    const auto out = functionOf<Out32Function>(library, kInpOutWrite);
    const auto isOpen = functionOf<BOOL(__stdcall*)()>(library, kInpOutOpen);
    std::string why;
    if (!out || !isOpen)
        why = std::string(!out ? kInpOutWrite : kInpOutOpen) + " fehlt in " + kInpOutFile;
    else if (!isOpen())
        why = std::string(kInpOutFile) +
              ": ihr Treiber ist nicht geöffnet (IsInpOutDriverOpen meldet 0, einrichten kann "
              "ihn nur ein Administrator)";
    if (!why.empty()) {
        FreeLibrary(library);
        notUsed.push_back({why, path});
        return false;
    }
    library_ = library;
    out32_ = out;
    path_ = path;
    taken_ = Library::InpOut;
    return true;
}

bool PortWindows::takeDlPortIo(std::vector<NotUsed>& notUsed) {
    HMODULE library = loadFromSafePlaces(kPortDriverFile);
    if (!library) {
        // The usual driver is a 32-bit library, which a 64-bit program cannot load (nor the
        // other way round): the user needs the other build, not another driver.
        if (besideProgramIsOtherMachine(kPortDriverFile))
            notUsed.push_back({otherMachineReason(kPortDriverFile), {}});
        return false;
    }
    const auto write = functionOf<WriteFunction>(library, kPortDriverFunction);
    if (!write) {
        notUsed.push_back(
            {std::string(kPortDriverFunction) + " fehlt in " + kPortDriverFile, fileOf(library)});
        FreeLibrary(library);
        return false;
    }
    library_ = library;
    write_ = write;
    path_ = fileOf(library);
    taken_ = Library::DlPortIo;
    return true;
}

bool PortWindows::open(std::uint16_t) {
    if (way_ != Way::Unchosen) return way_ == Way::Driver;
    // InpOut first: it says whether its kernel driver is open, where dlportio.dll gives no sign
    // of its own, so a dlportio.dll copied along without its driver does not hide a working one.
    std::vector<NotUsed> notUsed;
    const auto joined = [&notUsed](bool withPaths) {
        std::string text;
        for (const NotUsed& one : notUsed) {
            text += (text.empty() ? "" : "; ") + one.why;
            if (withPaths && !one.path.empty()) text += " [" + one.path + "]";
        }
        return text;
    };
    if (takeInpOut(notUsed) || takeDlPortIo(notUsed)) {
        way_ = Way::Driver;
        say_("port: " + path_ + (notUsed.empty() ? "" : " (not used: " + joined(true) + ")"));
        return true;
    }
    missing_ = notUsed.empty()
                   ? std::string("Kein Porttreiber gefunden (") + kInpOutFile + " oder " +
                         kPortDriverFile + " im Programmordner oder im Systemordner)"
                   : joined(false);
    way_ = Way::Simulated;
    say_("port: simulated card (" + (notUsed.empty() ? missing_ : joined(true)) + ")");
    return false;
}

void PortWindows::write(std::int32_t address, std::uint8_t value) {
    if (way_ != Way::Driver) return;
    if (out32_)
        // The port rule let only a 16-bit port through; Out32 takes its bits as a short.
        out32_(static_cast<short>(static_cast<std::uint16_t>(address)), static_cast<short>(value));
    else
        write_(address, value);
}

namespace {

// A system DLL loaded on the program's first call into it (the build's delayed imports) comes
// from the system folder only. Where the search flags are unknown (a Windows 7 without the
// update), nothing is returned and the loader's helper loads it by name under the search that
// limitDllSearchWindows left, as the import table's DLLs are.
FARPROC WINAPI delayedFromSystemFolder(unsigned notice, PDelayLoadInfo info) {
    if (notice != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
    return reinterpret_cast<FARPROC>(
        LoadLibraryExW(wide(info->szDll).c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

void limitDllSearchWindows() {
    __pfnDliNotifyHook2 = delayedFromSystemFolder;
    // Looked up, not linked: a Windows 7 without the update that brought it would not start.
    using SetDefault = BOOL(WINAPI*)(DWORD);
    const auto setDefault =
        functionOf<SetDefault>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
    if (!setDefault || !setDefault(kSafePlaces))
        // There, at least the current folder leaves the search.
        SetDllDirectoryW(L"");
}

}  // namespace kw
