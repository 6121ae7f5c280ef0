#include "platform/linux/app/caption_font_qt.hpp"

#include <QFontInfo>
#include <QFontMetrics>
#include <QString>
#include <QStyle>

namespace kw {

QFont fontAtPixels(QFont font, int pixels) {
    font.setPixelSize(pixels);
    return font;
}

int pixelsOf(const QFont& font, double dotsPerInch) {
    if (font.pointSizeF() > 0) return unitsToPixels(font.pointSizeF(), 72, dotsPerInch);
    return QFontInfo(font).pixelSize();
}

CaptionMeasure captionMeasureQt(const QFont& preferred, const QStyle& style) {
    const auto text = [preferred](std::string_view caption, int pixels) {
        const QFontMetrics metrics(fontAtPixels(preferred, pixels));
        const QString s = QString::fromUtf8(caption.data(), static_cast<qsizetype>(caption.size()));
        return PixelSize{metrics.horizontalAdvance(s), metrics.height()};
    };
    const auto frame = [&style](ControlKind kind) {
        const int edge = style.pixelMetric(QStyle::PM_DefaultFrameWidth);
        switch (kind) {
            case ControlKind::CheckBox:
                return PixelSize{style.pixelMetric(QStyle::PM_IndicatorWidth) +
                                     style.pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                 0};
            case ControlKind::ToggleButton:
            case ControlKind::PushButton:
                return PixelSize{2 * (style.pixelMetric(QStyle::PM_ButtonMargin) + edge), 0};
            case ControlKind::TextField:
                // QLineEdit keeps two pixels beside its text and one above and below.
                return PixelSize{2 * (edge + 2), 2 * (edge + 1)};
            default:
                return PixelSize{0, 0};
        }
    };
    return {text, frame};
}

}  // namespace kw
