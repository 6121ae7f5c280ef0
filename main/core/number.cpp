#include "main/core/number.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace kw {
namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int digitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Hexadecimal and octal literals keep the width rules of a 16/32-bit integer: the sign bit of
// the narrowest type that holds the value makes it negative.
double radixNumber(const std::string& s, std::size_t pos, int base) {
    double value = 0;
    for (; pos < s.size(); ++pos) {
        int d = digitValue(s[pos], base);
        if (d < 0) break;
        value = value * base + d;
    }
    if (value <= 0xFFFF) return value >= 0x8000 ? value - 0x10000 : value;
    if (value <= 0xFFFFFFFFu) return value >= 0x80000000u ? value - 4294967296.0 : value;
    return value;
}

double decimalNumber(const std::string& s) {
    std::string accepted;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) accepted += s[i++];
    bool digits = false, period = false;
    for (; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            digits = true;
            accepted += s[i];
        } else if (s[i] == '.' && !period) {
            period = true;
            accepted += s[i];
        } else {
            break;
        }
    }
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string exponent = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
        std::size_t first = j;
        while (j < s.size() && isDigit(s[j])) exponent += s[j++];
        if (j > first) accepted += exponent;
    }
    // Plain whole numbers are what the program itself writes; they need no float parser.
    if (!period && accepted.size() <= 15 && accepted.find('e') == std::string::npos) {
        std::size_t k = accepted[0] == '+' || accepted[0] == '-' ? 1 : 0;
        double whole = 0;
        for (; k < accepted.size(); ++k) whole = whole * 10 + (accepted[k] - '0');
        return accepted[0] == '-' ? -whole : whole;
    }
    const char* begin = accepted.data();
    if (*begin == '+') ++begin;
    double value = 0;
    auto [end, ec] = std::from_chars(begin, accepted.data() + accepted.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart.
        bool negative = accepted[0] == '-';
        std::size_t e = accepted.find('e');
        bool tiny = e != std::string::npos && accepted[e + 1] == '-';
        value = tiny ? 0.0 : HUGE_VAL;
        if (negative) value = -value;
    }
    return value;
}

double roundHalfEven(double x) {
    double r = std::round(x);  // halves away from zero
    if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
    return r;
}

template <typename Int>
std::optional<Int> roundTo(double number, double low, double high) {
    if (!std::isfinite(number)) return std::nullopt;
    double r = roundHalfEven(number);
    if (!(r >= low && r <= high)) return std::nullopt;
    return static_cast<Int>(r);
}

}  // namespace

double NumberFromText(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!isSkipped(c)) s += c;
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'h' || s[1] == 'H') return radixNumber(s, 2, 16);
        if (s[1] == 'o' || s[1] == 'O') return radixNumber(s, 2, 8);
    }
    return decimalNumber(s);
}

std::optional<std::int32_t> ToInt32(double number) {
    return roundTo<std::int32_t>(number, -2147483648.0, 2147483647.0);
}

std::optional<std::int16_t> ToInt16(double number) {
    return roundTo<std::int16_t>(number, -32768.0, 32767.0);
}

std::optional<std::uint8_t> ToByte(double number) { return roundTo<std::uint8_t>(number, 0, 255); }

}  // namespace kw
