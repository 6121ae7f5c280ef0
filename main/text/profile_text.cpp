#include "main/text/profile_text.hpp"

#include <cstddef>
#include <optional>
#include <utility>

#include "main/text/cp1252.hpp"
#include "main/text/utf8.hpp"

namespace kw {
namespace {

bool isAscii(std::string_view bytes) {
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool readsAsUtf8(std::string_view bytes) {
    return !isAscii(bytes) && isUtf8(bytes);
}

// Each well-formed character as it is, each ill-formed sequence as '?'.
std::string wellFormedUtf8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::size_t start = pos;
        out += decodeUtf8(utf8, pos) ? utf8.substr(start, pos - start) : std::string_view("?");
    }
    return out;
}

}  // namespace

FileText fileTextOf(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF") || readsAsUtf8(bytes)) return FileText::Utf8;
    return FileText::Legacy;
}

std::string profileTextToUtf8(std::string_view bytes, const LegacyCodePage& legacy) {
    if (readsAsUtf8(bytes)) return std::string(bytes);
    return legacy.toUtf8(bytes);
}

std::string utf8ToProfileText(std::string_view utf8, FileText file, const LegacyCodePage& legacy) {
    std::string text = wellFormedUtf8(utf8);
    if (file == FileText::Utf8 || isAscii(text)) return text;
    std::optional<std::string> bytes = legacy.fromUtf8(text);
    // A code page whose way back differs (a double-byte one, say) must not change the name.
    if (bytes && !readsAsUtf8(*bytes) && legacy.toUtf8(*bytes) == text) return std::move(*bytes);
    return text;
}

}  // namespace kw
