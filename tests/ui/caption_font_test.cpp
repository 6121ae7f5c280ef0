#include "main/ui/caption_font.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kw {
namespace {

// A fake font in which one caption of the table takes `perPixel` pixels of width for each pixel
// of character height and `extraHeight` pixels above its character height; every other caption
// takes no room. The check box's frame is `checkBoxFrame` wide, a button's two pixels high.
struct Case {
    const char* what;
    double dpi;
    int preferred;
    std::string caption;
    int perPixel;
    int extraHeight;
    int checkBoxFrame;
    CaptionFonts want;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.what;
}

class CaptionFontFit : public testing::TestWithParam<Case> {};

TEST_P(CaptionFontFit, ShrinksOnePixelAtATimeUntilTheCaptionsFit) {
    const Case& c = GetParam();
    const CaptionMeasure measure{
        [&c](std::string_view text, int pixels) {
            if (text != c.caption) return PixelSize{0, 0};
            return PixelSize{c.perPixel * pixels, pixels + c.extraHeight};
        },
        [&c](ControlKind kind) {
            if (kind == ControlKind::CheckBox) return PixelSize{c.checkBoxFrame, 0};
            if (kind == ControlKind::PushButton) return PixelSize{0, 2};
            return PixelSize{0, 0};
        },
    };
    const CaptionFonts got = fitCaptionFonts(c.preferred, c.dpi, measure);
    EXPECT_EQ(got.captions, c.want.captions) << c.what;
    EXPECT_EQ(got.names, c.want.names) << c.what;
}

const std::string kPlaceholder = "[Hier klicken um Namen zu ändern]";

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptionFontFit,
    testing::Values(
        Case{"everything fits: the preferred size", 96, 12, "", 0, 0, 0, {12, 12}},
        // "Blinkgeschwindigkeit 1:" has 1695 twips, 113 pixels at 96 dpi.
        Case{"a label too wide", 96, 12, "Blinkgeschwindigkeit 1:", 10, 0, 0, {11, 12}},
        Case{"at 144 dpi its 170 pixels take a larger font",
             144,
             18,
             "Blinkgeschwindigkeit 1:",
             10,
             0,
             0,
             {17, 18}},
        // 2655 twips: 177 pixels; the other captions keep the preferred size.
        Case{"the placeholder shrinks the name fields alone",
             96,
             12,
             kPlaceholder,
             15,
             0,
             0,
             {12, 11}},
        // 975 twips, 65 pixels, of which the box takes 18: 47 for the text.
        Case{"a check box's frame leaves less room", 96, 12, "Blinker 2", 4, 0, 18, {11, 12}},
        Case{"without its frame the same caption fits", 96, 12, "Blinker 2", 4, 0, 0, {12, 12}},
        // 255 twips, 17 pixels high, of which the button's edges take 2.
        Case{"a caption too high for its button",
             96,
             12,
             "Als Standard festlegen",
             0,
             6,
             0,
             {9, 12}},
        Case{"the output field's text counts too", 96, 12, "0", 3, 0, 0, {11, 12}},
        Case{
            "nothing fits: 6 points, 8 pixels at 96 dpi", 96, 12, kPlaceholder, 100, 0, 0, {12, 8}},
        Case{"nothing fits: 6 points, 12 pixels at 144 dpi",
             144,
             18,
             "Ausgabe:",
             100,
             0,
             0,
             {12, 18}},
        Case{"a preferred font below 6 points stays", 96, 7, "Ausgabe:", 100, 0, 0, {7, 7}}));

TEST(CaptionFont, OnlyTheNameFieldsTakeTheNameFont) {
    int names = 0;
    for (const ControlSpec& spec : mainWindowControls()) {
        if (!isNameField(spec)) continue;
        ++names;
        EXPECT_EQ(spec.kind, ControlKind::TextField);
        EXPECT_EQ(spec.caption, kPlaceholder);
    }
    EXPECT_EQ(names, 8);
}

TEST(Layout, OneRoundingForEveryUnit) {
    struct Unit {
        double length, perInch, dpi;
        int pixels;
    };
    const Unit units[] = {
        {3615, 1440, 96, 241},                       // twips
        {615, 1440, 144, 62},                        // 61.5 rounds up
        {6, 72, 96, 8},                              // points
        {6, 72, 120, 10},      {847, 2540, 96, 32},  // HIMETRIC: 32.01
        {32, 96, 120, 40},                           // pixels of a 96-dpi screen
        {18, 96, 144, 27},     {8, 96, 120, 10},     // 10.0
        {2, 96, 120, 3},                             // 2.5 rounds up
    };
    for (const Unit& u : units)
        EXPECT_EQ(unitsToPixels(u.length, u.perInch, u.dpi), u.pixels)
            << u.length << " at " << u.perInch << " per inch, " << u.dpi << " dpi";
    EXPECT_EQ(roundToPixels(31.5), 32);
    EXPECT_EQ(roundToPixels(31.49), 31);
}

}  // namespace
}  // namespace kw
