/*
 * Looks up the folders for settings and presets, taking the environment variable first and asking
 * the shell when it is empty. The path rules themselves lie in appDataSettingsFolder and
 * programDataPresetFiles, which get the folder as UTF-8. The install check compares in UTF-16 and
 * stops at the first sign it finds.
 */
#include "platform/windows/settings_folder_windows.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/settings_folder.hpp"
#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

std::wstring environmentValue(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD n = GetEnvironmentVariableW(name, value.data(), 32768);
    // Zero covers an unset and an empty variable; on success n leaves out the terminator.
    if (n == 0 || n >= 32768) return {};
    value.resize(n);
    return value;
}

std::wstring knownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) folder = path;
    // Freed on failure as well; CoTaskMemFree ignores null.
    CoTaskMemFree(path);
    return folder;
}

std::wstring variableOrFolder(const wchar_t* name, REFKNOWNFOLDERID id) {
    std::wstring value = environmentValue(name);
    return value.empty() ? knownFolder(id) : value;
}

// `folder` is `top` or lies below it; letter case does not count, as in the file system.
bool inside(const std::wstring& folder, std::wstring top) {
    while (!top.empty() && (top.back() == L'\\' || top.back() == L'/'))
        top.pop_back();
    // An empty top, from a folder the system does not have, must match nothing.
    if (top.empty() || folder.size() < top.size()) return false;
    if (CompareStringOrdinal(folder.c_str(), static_cast<int>(top.size()), top.c_str(),
                             static_cast<int>(top.size()), TRUE) != CSTR_EQUAL)
        return false;
    // The separator test keeps "C:\Program Files2" out of "C:\Program Files".
    return folder.size() == top.size() || folder[top.size()] == L'\\' || folder[top.size()] == L'/';
}

}  // namespace

std::string userSettingsFolderWindows() {
    const std::string appData = utf8FromWide(variableOrFolder(L"APPDATA", FOLDERID_RoamingAppData));
    return appDataSettingsFolder(appData.c_str());
}

std::vector<std::string> presetFilesWindows() {
    const std::string programData =
        utf8FromWide(variableOrFolder(L"ProgramData", FOLDERID_ProgramData));
    return programDataPresetFiles(programData.c_str());
}

bool installedProgramWindows(const std::string& programFolder) {
    const std::wstring folder = wideFromUtf8(programFolder);
    const DWORD uninstaller = GetFileAttributesW((folder + L"\\Uninstall.exe").c_str());
    // A directory of that name does not count.
    if (uninstaller != INVALID_FILE_ATTRIBUTES && !(uninstaller & FILE_ATTRIBUTE_DIRECTORY))
        return true;
    for (const KNOWNFOLDERID* id :
         {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86, &FOLDERID_ProgramFilesX64})
        if (inside(folder, knownFolder(*id))) return true;
    // A 32-bit program is not told the 64-bit Program Files by the shell; 64-bit Windows names
    // it to every process in this variable.
    return inside(folder, environmentValue(L"ProgramW6432"));
}

}  // namespace kw
