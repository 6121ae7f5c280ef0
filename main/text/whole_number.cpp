#include "main/text/whole_number.hpp"

namespace kw {
namespace {

int digitValue(char c, std::uint32_t base) {
    if (c >= '0' && c <= '9') return c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t decimalWidth(std::uint32_t number) {
    std::size_t width = 1;
    for (; number >= 10; number /= 10)
        ++width;
    return width;
}

}  // namespace

std::optional<std::uint32_t> readWholeNumber(std::string_view text, WholeNumberRule rule) {
    std::uint32_t base = 10;
    if (rule.hex && text.size() >= 2 && text[0] == '&' && (text[1] == 'H' || text[1] == 'h')) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty() || text.size() > decimalWidth(rule.most)) return std::nullopt;
    // Ten digits at the most: a 64-bit sum cannot overflow.
    std::uint64_t value = 0;
    for (const char c : text) {
        const int digit = digitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    if (value < rule.least || value > rule.most) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

}  // namespace kw
