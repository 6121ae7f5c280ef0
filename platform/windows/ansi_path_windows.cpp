#include "platform/windows/ansi_path_windows.hpp"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

// Empty when the ANSI code page lacks a letter of it.
std::string ansiOf(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, nullptr, 0,
                                      nullptr, &lost);
    if (n <= 0 || lost) return {};
    std::string ansi(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), size, ansi.data(), n, nullptr,
                        &lost);
    return lost ? std::string() : ansi;
}

}  // namespace

std::string ansiPathFromUtf8(const std::string& utf8) {
    // Plain ASCII is the same in every code page; with UTF-8 as the ANSI code page the text
    // already is what the ANSI calls take.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return (c & 0x80) == 0; }) ||
        GetACP() == CP_UTF8)
        return utf8;
    const std::wstring wide = wideFromUtf8(utf8);
    if (std::string ansi = ansiOf(wide); !ansi.empty()) return ansi;
    const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (n > 0) {
        std::vector<wchar_t> buffer(n);
        const DWORD got = GetShortPathNameW(wide.c_str(), buffer.data(), n);
        if (got > 0 && got < n) {
            if (std::string ansi = ansiOf(std::wstring(buffer.data(), got)); !ansi.empty())
                return ansi;
        }
    }
    return utf8;
}

}  // namespace kw
