/*
 * Finds a font for the captions by measuring candidates rather than computing a scale.
 * fontFittingCaptions proposes one font after another, and fits tests each against the boxes,
 * adding the width that the style needs beside the text, which overhead supplies.
 */
#include "platform/linux/app/caption_font_qt.hpp"

#include <QFontMetrics>
#include <QStyle>

namespace kw {
namespace {

constexpr double kSmallestPoints = 6.0;
constexpr int kStretches[] = {QFont::Unstretched, QFont::SemiCondensed, QFont::Condensed};

int overhead(ControlKind kind, const QStyle& style) {
    switch (kind) {
        case ControlKind::CheckBox:
            return style.pixelMetric(QStyle::PM_IndicatorWidth) +
                   style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
        case ControlKind::PushButton:
            return 2 * (style.pixelMetric(QStyle::PM_ButtonMargin) +
                        style.pixelMetric(QStyle::PM_DefaultFrameWidth));
        default:
            return 0;
    }
}

bool fits(const QFont& font, const std::vector<CaptionBox>& boxes, const QStyle& style) {
    const QFontMetrics metrics(font);
    for (const CaptionBox& box : boxes) {
        if (box.kind != ControlKind::Label && box.kind != ControlKind::CheckBox &&
            box.kind != ControlKind::PushButton)
            continue;
        if (metrics.horizontalAdvance(box.caption) + overhead(box.kind, style) > box.width)
            return false;
    }
    return true;
}

}  // namespace

QFont fontFittingCaptions(const QFont& preferred, const std::vector<CaptionBox>& boxes,
                          const QStyle& style) {
    if (fits(preferred, boxes, style)) return preferred;
    // pointSizeF is -1 for a font whose size was set in pixels; the search then starts at 9
    // points.
    double points = preferred.pointSizeF() > 0 ? preferred.pointSizeF() : 9.0;
    QFont font = preferred;
    for (; points >= kSmallestPoints; points -= 0.5) {
        font.setPointSizeF(points);
        // Width gives way before size: all three stretches are tried at 9 points before the first
        // at 8.5.
        for (int stretch : kStretches) {
            font.setStretch(stretch);
            if (fits(font, boxes, style)) return font;
        }
    }
    // Nothing fitted, so this is the last candidate, condensed. With a preferred size below 6
    // points the loop never ran, and the preferred font comes back unchanged.
    return font;
}

}  // namespace kw
