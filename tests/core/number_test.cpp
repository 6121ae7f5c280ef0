/*
 * Follows a number from typed text to the integer a caller can use. NumberFromText turns a text
 * into a double, and ToInt32, ToInt16 and ToByte round that double or return nullopt when the
 * result does not fit. The first two tests feed texts through the reader, the second passing its
 * results on to the conversions; the third gives the conversions plain doubles. The tests are
 * tables of rows and share no state, so a new case is usually one more row.
 */
#include "main/core/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace kw {
namespace {

// Reading stops at the first character that cannot continue the number and keeps what came before
// it: "12abc" is 12, "1.2.3" is 1.2, and "1e+" is 1 because the exponent has no digits. With
// nothing readable the result is 0, not an error. Blanks are skipped even between digits, so "1 2"
// is 12.
TEST(NumberFromText, ReadsTheTextAsTheNumberReaderDoes) {
    struct Case {
        const char* text;
        double expected;
    };
    // The &H and &O rows pin a sign rule that depends on size. A value that fits 16 bits is read
    // as signed 16-bit: &H8000 is 32768 - 65536 = -32768. From &H10000 on it is signed 32-bit, so
    // &HFFFFFFFF is -1, and &H100000000 is past both and stays positive.
    const Case cases[] = {
        {"", 0},
        {"-", 0},
        {"abc", 0},
        {"0", 0},
        {"42", 42},
        {"+7", 7},
        {"-12", -12},
        {"12abc", 12},
        {"1 2", 12},
        {" \t\n5\n", 5},
        {"\r5", 0},  // only blanks, tabs and line feeds are skipped
        {"2.5", 2.5},
        {".5", 0.5},
        {"-.25", -0.25},
        {"1.2.3", 1.2},
        {"5.", 5},
        {".", 0},
        {"-.", 0},
        {"+e5", 0},
        {"123456789012345678", 123456789012345678.0},
        {"1,5", 1},  // the period is the only decimal separator
        {"1e3", 1000},
        {"1E+2", 100},
        {"25e-1", 2.5},
        {"1d2", 100},
        {"1D-1", 0.1},
        {"1e", 1},
        {"1e+", 1},
        {"1ex", 1},
        {"&HFF", 255},
        {"&hff", 255},
        {"&H", 0},
        {"&HG1", 0},
        {"&H7FFF", 32767},
        {"&H8000", -32768},
        {"&HFFFF", -1},
        {"&H10000", 65536},
        {"&H7FFFFFFF", 2147483647},
        {"&H80000000", -2147483648.0},
        {"&HFFFFFFFF", -1},
        {"&H100000000", 4294967296.0},
        {"& H F F", 255},
        {"&HD800", -10240},
        {"&H378", 888},
        {"&H0x378", 0},
        {"&H&H378", 0},
        {"&O17", 15},
        {"&o777", 511},
        {"&O177777", -1},
        {"&O8", 0},
        {"0x378", 0},
    };
    // EXPECT_DOUBLE_EQ allows a few units in the last place and takes -0 as equal to 0, so a row
    // such as "-" does not fix the sign of its zero.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(NumberFromText(c.text), c.expected) << c.text;
}

// Beyond what a double holds, the value decides: too big is an overflow for every conversion,
// too small is about 0, whether the text reaches there by its digits or by its exponent.
TEST(NumberFromText, AtTheExtremesTheValueDecidesBetweenTooBigAndAboutZero) {
    enum class Kind { TooBig, TooBigNegative, AboutZero, Exactly };
    struct Case {
        const char* what;
        std::string text;
        Kind kind;
        // Read for Exactly rows only; the other kinds leave it at 0.
        double value = 0;
    };
    // Enough zeros to leave the double range both ways: "0." + zeros + "1" is 1e-331, under the
    // least subnormal (about 4.9e-324), and "1" + zeros is 1e330, over the largest double (about
    // 1.8e308).
    const std::string zeros330(330, '0');
    // Just under 1e400, so e-10 still leaves about 1e390, too big, while e-398 brings it down to
    // 100.
    const std::string nines400(400, '9');
    const Case cases[] = {
        {"a big exponent", "1e999", Kind::TooBig},
        {"a big negative", "-1e999", Kind::TooBigNegative},
        {"a small exponent", "1e-999", Kind::AboutZero},
        {"below the least subnormal by its digits", "0." + zeros330 + "1", Kind::AboutZero},
        {"the same, negative", "-0." + zeros330 + "1", Kind::AboutZero},
        {"the same without a leading zero", "." + zeros330 + "1", Kind::AboutZero},
        {"too big though the exponent is negative", nines400 + "e-10", Kind::TooBig},
        {"the same, negative", "-" + nines400 + "e-10", Kind::TooBigNegative},
        {"too big by its digits alone", "1" + zeros330, Kind::TooBig},
        {"too big by its digits, a fraction after", "1" + zeros330 + ".5", Kind::TooBig},
        {"small digits, a big exponent brings it back", "0." + zeros330 + "1e330", Kind::Exactly,
         0.1},
        {"small digits and a small exponent", "0." + zeros330 + "1e-5", Kind::AboutZero},
        {"big digits, a small exponent brings it back", nines400 + "e-398", Kind::Exactly, 1e2},
        {"an exponent beyond any integer", "1e99999999999999999999999", Kind::TooBig},
        {"a negative exponent beyond any integer", "1e-99999999999999999999999",
         Kind::AboutZero},
        {"zero with a huge exponent is zero", "0.000e99999", Kind::Exactly, 0},
        {"just above the largest double", "1.7976931348623159e308", Kind::TooBig},
        {"the largest double", "1.7976931348623157e308", Kind::Exactly, 1.7976931348623157e308},
        {"below half the least subnormal", "2e-324", Kind::AboutZero},
        {"an exponent in D", "1D999", Kind::TooBig},
        {"blanks inside", "0. " + zeros330 + " 1", Kind::AboutZero},
        {"a plain big exponent", "1e30", Kind::Exactly, 1e30},
    };
    for (const auto& c : cases) {
        // Names the row in a failure, since the text itself can be hundreds of characters long.
        SCOPED_TRACE(c.what);
        const double n = NumberFromText(c.text);
        switch (c.kind) {
            case Kind::TooBig:
            case Kind::TooBigNegative:
                EXPECT_TRUE(std::isinf(n)) << n;
                // The sign of the infinity must survive, so "-1e999" has to come out below 0.
                EXPECT_EQ(n < 0, c.kind == Kind::TooBigNegative) << n;
                EXPECT_EQ(ToInt32(n), std::nullopt);
                EXPECT_EQ(ToInt16(n), std::nullopt);
                EXPECT_EQ(ToByte(n), std::nullopt);
                break;
            case Kind::AboutZero:
                // The bound admits a zero of either sign as well as a tiny remainder, so the
                // reader may return any of them.
                EXPECT_LT(std::fabs(n), 1e-300) << n;
                // An empty optional never equals 0, so this also demands that the conversion
                // succeeds.
                EXPECT_EQ(ToInt32(n), 0);
                EXPECT_EQ(ToByte(n), 0) << "a port write of 0";
                break;
            case Kind::Exactly:
                EXPECT_DOUBLE_EQ(n, c.value);
                break;
        }
    }
}

// Rounding comes before the range check, and ties go to the even neighbour. So 255.4 is still a
// byte but 255.5 becomes 256 and is not, -0.5 becomes 0 and fits, and -2147483648.5 falls back to
// the lowest int32 while 2147483647.5 rises to 2147483648 and overflows.
TEST(Conversions, RoundHalfToEvenAndReportOverflow) {
    struct Case {
        double number;
        std::optional<int> int32;
        std::optional<int> byte;
    };
    const Case cases[] = {
        {0, 0, 0},
        {2.5, 2, 2},
        {3.5, 4, 4},
        {-2.5, -2, std::nullopt},
        {-0.5, 0, 0},
        {0.4999, 0, 0},
        {1.5000001, 2, 2},
        {254.5, 254, 254},
        {255, 255, 255},
        {255.4, 255, 255},
        {255.5, 256, std::nullopt},
        {256, 256, std::nullopt},
        {-1, -1, std::nullopt},
        {2147483647, 2147483647, std::nullopt},
        {2147483647.5, std::nullopt, std::nullopt},
        {-2147483648.0, -2147483648, std::nullopt},
        {-2147483648.5, -2147483648, std::nullopt},
        {-2147483649.0, std::nullopt, std::nullopt},
        {1e30, std::nullopt, std::nullopt},
        {HUGE_VAL, std::nullopt, std::nullopt},
        {NAN, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto i = ToInt32(c.number);
        auto b = ToByte(c.number);
        // Widened to optional<int> so that one expected type serves both conversions; two empty
        // optionals compare equal, which is how the overflow rows pass.
        EXPECT_EQ(i ? std::optional<int>(*i) : std::nullopt, c.int32) << c.number;
        EXPECT_EQ(b ? std::optional<int>(*b) : std::nullopt, c.byte) << c.number;
    }
    // The same edges at 16 bits: 32767.4 rounds down to the limit, the tie at -32768.5 goes to the
    // even -32768, and the tie at 32767.5 goes to 32768, one too many.
    EXPECT_EQ(ToInt16(32767.4), 32767);
    EXPECT_EQ(ToInt16(-32768.5), -32768);
    EXPECT_EQ(ToInt16(32767.5), std::nullopt);
}

}  // namespace
}  // namespace kw
