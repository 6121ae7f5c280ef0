#include "main/core/number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kw {
namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isExponent(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

int digitValue(char c, int base) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    return d < base ? d : -1;
}

// Hexadecimal and octal literals keep the width rules of a 16/32-bit integer: the sign bit of
// the narrowest type that holds the value makes it negative.
double radixNumber(std::string_view s, int base) {
    double value = 0;
    for (char c : s) {
        const int d = digitValue(c, base);
        if (d < 0) break;
        value = value * base + d;
    }
    if (value <= 0xFFFF) return value >= 0x8000 ? value - 0x10000 : value;
    if (value <= 0xFFFFFFFFu) return value >= 0x80000000u ? value - 4294967296.0 : value;
    return value;
}

// The power of ten of the first significant digit of an accepted number (sign, digits, period,
// digits, "e", sign, digits). Only asked of numbers a double cannot hold: those lie above 1e308
// or below 1e-324, so the sign of this power tells too big from too small, whatever the text
// spells with its digits and whatever with its exponent.
long long leadingPowerOfTen(std::string_view accepted) {
    std::size_t i = accepted[0] == '-' || accepted[0] == '+' ? 1 : 0;
    long long power = -1;  // no significant digit before the period
    bool seen = false;
    for (; i < accepted.size() && isDigit(accepted[i]); ++i) {
        if (seen) {
            ++power;
        } else if (accepted[i] != '0') {
            seen = true;
            power = 0;
        }
    }
    if (i < accepted.size() && accepted[i] == '.') {
        for (++i; i < accepted.size() && isDigit(accepted[i]) && !seen; ++i) {
            if (accepted[i] == '0') --power;
            else seen = true;
        }
        while (i < accepted.size() && isDigit(accepted[i])) ++i;
    }
    if (i < accepted.size() && accepted[i] == 'e') {
        ++i;
        const bool negative = accepted[i] == '-';
        if (accepted[i] == '-' || accepted[i] == '+') ++i;
        // Saturates far beyond any double, so the sum cannot overflow.
        long long exponent = 0;
        for (; i < accepted.size(); ++i)
            exponent = std::min(exponent * 10 + (accepted[i] - '0'), 1000000000LL);
        power += negative ? -exponent : exponent;
    }
    return power;
}

double parseAccepted(const std::string& accepted) {
    const char* begin = accepted.data();
    if (*begin == '+') ++begin;
    double value = 0;
    auto [end, ec] = std::from_chars(begin, accepted.data() + accepted.size(), value);
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone on overflow and underflow; tell them apart.
        value = leadingPowerOfTen(accepted) > 0 ? HUGE_VAL : 0.0;
        if (accepted[0] == '-') value = -value;
    }
    return value;
}

double decimalNumber(std::string_view s) {
    std::size_t i = 0;
    const bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t firstDigit = i;
    while (i < s.size() && isDigit(s[i])) ++i;
    // Plain whole numbers are what the program itself writes; they need no float parser.
    const bool fraction = i < s.size() && s[i] == '.';
    const bool exponent = i < s.size() && isExponent(s[i]);
    if (!fraction && !exponent && i - firstDigit <= 15) {
        if (i == firstDigit) return 0;  // a lone sign
        double whole = 0;
        for (std::size_t k = firstDigit; k < i; ++k) whole = whole * 10 + (s[k] - '0');
        return negative ? -whole : whole;
    }
    bool digits = i > firstDigit;
    if (fraction) {
        ++i;
        const std::size_t decimals = i;
        while (i < s.size() && isDigit(s[i])) ++i;
        digits = digits || i > decimals;
    }
    if (!digits) return 0;
    std::string accepted(s.substr(0, i));
    if (i < s.size() && isExponent(s[i])) {
        std::size_t j = i + 1;
        std::string e = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) e += s[j++];
        const std::size_t first = j;
        while (j < s.size() && isDigit(s[j])) e += s[j++];
        if (j > first) accepted += e;
    }
    return parseAccepted(accepted);
}

double numberFromPlainText(std::string_view s) {
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'h' || s[1] == 'H') return radixNumber(s.substr(2), 16);
        if (s[1] == 'o' || s[1] == 'O') return radixNumber(s.substr(2), 8);
    }
    return decimalNumber(s);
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
    if (std::none_of(text.begin(), text.end(), isSkipped)) return numberFromPlainText(text);
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (!isSkipped(c)) s += c;
    return numberFromPlainText(s);
}

std::optional<std::int32_t> ToInt32(double number) {
    return roundTo<std::int32_t>(number, -2147483648.0, 2147483647.0);
}

std::optional<std::int16_t> ToInt16(double number) {
    return roundTo<std::int16_t>(number, -32768.0, 32767.0);
}

std::optional<std::uint8_t> ToByte(double number) { return roundTo<std::uint8_t>(number, 0, 255); }

}  // namespace kw
