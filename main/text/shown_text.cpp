#include "main/text/shown_text.hpp"

#include <optional>

#include "main/text/utf8.hpp"

namespace kw {

std::string shownText(std::string_view text, std::size_t most) {
    std::string out;
    std::size_t shown = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (shown == most) return out + "…";
        const std::size_t start = i;
        const std::optional<char32_t> c = decodeUtf8(text, i);
        // U+0080..U+009F: an 8-bit CSI (U+009B) is an escape to many terminals too.
        if (!c || *c < 0x20 || (*c >= 0x7F && *c <= 0x9F))
            out += '?';
        else
            out.append(text.substr(start, i - start));
        ++shown;
    }
    return out;
}

}  // namespace kw
