/*
 * Checks the fixed 64-byte tip field of the tray record, and how a mouse message is recovered from
 * a coordinate scaled to twips.
 */
#include "main/ui/tray.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kw {
namespace {

TEST(TrayRecord, TipFieldAndCallbackDecoding) {
    const auto d = makeTrayIconData(7, 9, "Kanalwerk");
    EXPECT_EQ(std::string(d.szTip.data(), 64),
              std::string("Kanalwerk\0", 10) + std::string(54, ' '));
    EXPECT_EQ(d.hWnd, 7u);
    EXPECT_EQ(d.hIcon, 9u);
    EXPECT_EQ(makeTrayIconData(0, 0, "").szTip[0], '\0');
    EXPECT_EQ(makeTrayIconData(0, 0, std::string("x\0", 2)).szTip[2], ' ') << "one NUL only";
    // An overlong tip keeps 63 characters, leaving the last byte for the NUL.
    const auto longTip = makeTrayIconData(0, 0, std::string(80, 'a'));
    EXPECT_EQ(longTip.szTip[62], 'a');
    EXPECT_EQ(longTip.szTip[63], '\0');
    EXPECT_EQ(mouseMessageFromTwips(0x203 * 15, 15), 0x203u);
    EXPECT_EQ(mouseMessageFromTwips(0x204 * 15 + 7, 15), 0x204u);
    // Negative or huge quotients give 0 instead of an out-of-range conversion.
    EXPECT_EQ(mouseMessageFromTwips(-30, 15), 0u);
    EXPECT_EQ(mouseMessageFromTwips(1e300, 15), 0u);
}

}  // namespace
}  // namespace kw
