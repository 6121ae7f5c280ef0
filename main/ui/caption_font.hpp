// The window's fonts. The control table's sizes were drawn for a narrow 8-point font and the
// platform's own may be wider or taller, so a font gives way, one pixel at a time, until every
// caption it carries fits its control. The front end only measures, in its toolkit's font.
#pragma once

#include <functional>
#include <string_view>

#include "main/ui/layout.hpp"

namespace kw {

struct PixelSize {
    int width;
    int height;
};

struct CaptionMeasure {
    // The room a text takes in the platform's font at a character height of `pixels`.
    std::function<PixelSize(std::string_view text, int pixels)> text;
    // What a control of this kind takes around its caption: a check box its box and the gap,
    // a button or a text field its edges and margins.
    std::function<PixelSize(ControlKind kind)> frame;
};

// Character heights in pixels.
struct CaptionFonts {
    int captions;  // of every control but the name fields
    int names;     // of the name fields, which have their own: their placeholder is the longest
                   // caption, and it would make every other one small
};

inline constexpr double kSmallestCaptionPoints = 6.0;

// Each font is the platform's at `preferred` pixels (its size at the window's density) if every
// caption it carries fits inside its control, in width and height, at `dotsPerInch`; else the
// first one pixel smaller that does, but none below 6 points: the smallest tried when nothing
// fits, the preferred one when it is already that small.
CaptionFonts fitCaptionFonts(int preferred, double dotsPerInch, const CaptionMeasure& measure);

}  // namespace kw
