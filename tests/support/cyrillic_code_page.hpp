// Windows-1251 in part, as the legacy code page of a Russian Windows: ASCII, the 64 letters А to
// я at 0xC0 to 0xFF, Ё and ё. Enough to tell a file of that system from a Windows-1252 one.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "main/text/utf8.hpp"
#include "platform/code_page.hpp"

namespace kw::test {

class CyrillicCodePage : public LegacyCodePage {
public:
    std::string toUtf8(std::string_view bytes) const override {
        std::string out;
        for (const char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            appendUtf8(out, b < 0x80    ? char32_t{b}
                            : b >= 0xC0 ? char32_t{0x0410u + (b - 0xC0u)}
                            : b == 0xA8 ? char32_t{0x0401}
                            : b == 0xB8 ? char32_t{0x0451}
                                        : char32_t{0xFFFD});
        }
        return out;
    }
    std::optional<std::string> fromUtf8(std::string_view utf8) const override {
        std::string out;
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            const std::optional<char32_t> cp = decodeUtf8(utf8, pos);
            if (!cp) return std::nullopt;
            if (*cp < 0x80) {
                out += static_cast<char>(*cp);
            } else if (*cp >= 0x0410 && *cp <= 0x044F) {
                out += static_cast<char>(0xC0 + (*cp - 0x0410));
            } else if (*cp == 0x0401 || *cp == 0x0451) {
                out += *cp == 0x0401 ? '\xA8' : '\xB8';
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
};

}  // namespace kw::test
