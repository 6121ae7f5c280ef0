// File names for the libraries that open files with the ANSI calls (libmosquitto's fopen of
// CAFile): a name with letters of the ANSI code page, and one with a letter beyond it, each
// opened with fopen as the library does. Runs under Wine, whose exit code is not to be trusted:
// the verdict is the last line of the output ("passed" or "FAILED").
#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows/ansi_path_windows.hpp"
#include "platform/windows/text_windows.hpp"

int main() {
    int failures = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    for (const wchar_t* name :
         {L"Zertifikate", L"Zertifikate f\u00fcr Kanalwerk", L"Schnee \u2603"}) {
        const std::wstring folder = std::wstring(temp) + name;
        const std::wstring file = folder + L"\\ca.crt";
        CreateDirectoryW(folder.c_str(), nullptr);
        const HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD written = 0;
        WriteFile(h, "pem", 3, &written, nullptr);
        CloseHandle(h);

        const std::string given = kw::utf8FromWide(file);
        const std::string path = kw::ansiPathFromUtf8(given);
        char read[8] = "";
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fgets(read, sizeof read, f);
            std::fclose(f);
        }
        const bool ok = std::string(read) == "pem";
        bool ascii = true;
        for (char c : path)
            ascii = ascii && (c & 0x80) == 0;
        std::printf("%s %s, opened as %s\n", ok ? "ok  " : "FAIL", given.c_str(),
                    path == given ? "given"
                    : ascii       ? "its short name"
                                  : "ANSI");
        if (!ok) ++failures;
        DeleteFileW(file.c_str());
        RemoveDirectoryW(folder.c_str());
    }
    std::printf("ansi path: %s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
