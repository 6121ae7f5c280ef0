#include "main/ui/caption_font.hpp"

namespace kw {
namespace {

bool fits(int pixels, bool names, double dotsPerInch, const CaptionMeasure& measure) {
    for (const ControlSpec& spec : mainWindowControls()) {
        // Lines, sliders and the picture box have no caption.
        if (spec.caption.empty() || isNameField(spec) != names) continue;
        const PixelSize text = measure.text(spec.caption, pixels);
        const PixelSize frame = measure.frame(spec.kind);
        if (text.width + frame.width > twipsToPixels(spec.width, dotsPerInch) ||
            text.height + frame.height > twipsToPixels(spec.height, dotsPerInch))
            return false;
    }
    return true;
}

int fitting(int preferred, bool names, double dotsPerInch, const CaptionMeasure& measure) {
    const int smallest = unitsToPixels(kSmallestCaptionPoints, 72, dotsPerInch);
    int pixels = preferred;
    while (pixels > smallest && !fits(pixels, names, dotsPerInch, measure))
        --pixels;
    return pixels;
}

}  // namespace

CaptionFonts fitCaptionFonts(int preferred, double dotsPerInch, const CaptionMeasure& measure) {
    return {fitting(preferred, false, dotsPerInch, measure),
            fitting(preferred, true, dotsPerInch, measure)};
}

}  // namespace kw
