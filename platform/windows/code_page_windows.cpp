#include "platform/windows/code_page_windows.hpp"

#include <windows.h>

#include "platform/windows/text_windows.hpp"

namespace kw {

// A system set to UTF-8 for the ANSI calls (a Windows 10 option) has no legacy code page: the
// files of its past are those of a German Windows, as on Linux.
CodePageWindows::CodePageWindows() : codePage_(GetACP() == CP_UTF8 ? 1252 : GetACP()) {}

std::string CodePageWindows::toUtf8(std::string_view bytes) const {
    if (bytes.empty()) return {};
    const int size = static_cast<int>(bytes.size());
    const int n = MultiByteToWideChar(codePage_, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(codePage_, 0, bytes.data(), size, wide.data(), n);
    return utf8FromWide(wide);
}

std::optional<std::string> CodePageWindows::fromUtf8(std::string_view utf8) const {
    if (utf8.empty()) return std::string();
    const int flags = MB_ERR_INVALID_CHARS;
    const int size = static_cast<int>(utf8.size());
    const int units = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, nullptr, 0);
    if (units <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, utf8.data(), size, wide.data(), units);
    // Without best fit a character the code page lacks becomes the default character, and the
    // call says so: "Ж" must not become "?" nor "ã" an "a".
    BOOL defaulted = FALSE;
    const int n = WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), units, nullptr,
                                      0, nullptr, &defaulted);
    if (n <= 0 || defaulted) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(codePage_, WC_NO_BEST_FIT_CHARS, wide.data(), units, bytes.data(), n,
                        nullptr, &defaulted);
    if (defaulted) return std::nullopt;
    return bytes;
}

}  // namespace kw
