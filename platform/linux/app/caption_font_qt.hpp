// The window's fonts on Qt: the portable rule of caption_font, measured in the platform's font
// and the style's frames.
#pragma once

#include <QFont>

#include "main/ui/caption_font.hpp"

class QStyle;

namespace kw {

// Text in `preferred` at a character height, and the room the style's controls take around
// their captions.
CaptionMeasure captionMeasureQt(const QFont& preferred, const QStyle& style);
// The font at a character height in pixels.
QFont fontAtPixels(QFont font, int pixels);
// The font's character height at the window's density.
int pixelsOf(const QFont& font, double dotsPerInch);

}  // namespace kw
