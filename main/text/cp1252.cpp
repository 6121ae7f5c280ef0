#include "main/text/cp1252.hpp"

#include <cstddef>
#include <iterator>
#include <optional>

#include "main/text/utf8.hpp"

namespace kw {
namespace {

// The characters of the bytes 0x80 to 0x9F; the rest of the upper half equals Latin-1.
constexpr char32_t kBytes80To9F[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

std::optional<char> heldByCp1252(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
    for (std::size_t i = 0; i < std::size(kBytes80To9F); ++i) {
        if (kBytes80To9F[i] == cp) return static_cast<char>(0x80 + i);
    }
    return std::nullopt;
}

char toCp1252(char32_t cp) {
    return heldByCp1252(cp).value_or('?');
}

// The Windows-1252 bytes, when every character has one and the UTF-8 is well-formed.
std::optional<std::string> fullyHeldByCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        const std::optional<char> byte = cp ? heldByCp1252(*cp) : std::nullopt;
        if (!byte) return std::nullopt;
        out += *byte;
    }
    return out;
}

}  // namespace

std::string utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const std::optional<char32_t> cp = decodeUtf8(utf8, pos);
        out += cp ? toCp1252(*cp) : '?';
    }
    return out;
}

std::string cp1252ToUtf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (const char c : cp1252) {
        const auto byte = static_cast<unsigned char>(c);
        appendUtf8(out, byte >= 0x80 && byte <= 0x9F ? kBytes80To9F[byte - 0x80] : char32_t{byte});
    }
    return out;
}

bool isUtf8(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size())
        if (!decodeUtf8(bytes, pos)) return false;
    return true;
}

std::string Cp1252CodePage::toUtf8(std::string_view bytes) const {
    return cp1252ToUtf8(bytes);
}

std::optional<std::string> Cp1252CodePage::fromUtf8(std::string_view utf8) const {
    return fullyHeldByCp1252(utf8);
}

const LegacyCodePage& windows1252() {
    static const Cp1252CodePage page;
    return page;
}

}  // namespace kw
