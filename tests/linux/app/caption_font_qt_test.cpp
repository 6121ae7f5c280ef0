// The window's fonts on Qt: every caption inside its widget in the font the window chose, as the
// style draws it; the fonts no smaller than that needs, and never below 6 points.
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStyle>
#include <QtTest>

#include "front_end_rig.hpp"
#include "main/ui/caption_font.hpp"
#include "platform/linux/app/caption_font_qt.hpp"

namespace kw::test {

class CaptionFontTest : public QObject {
    Q_OBJECT

private slots:
    void everyCaptionFitsItsWidget_data();
    void everyCaptionFitsItsWidget();
};

namespace {

QString textOf(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Whether every caption of one font's controls fits at `pixels`, measured by the widgets' own
// metrics.
QStringList misfits(const FrontEndRig& rig, bool names, const QFont& font) {
    const CaptionMeasure measure = captionMeasureQt(font, *rig.window.style());
    QStringList out;
    for (const ControlSpec& spec : mainWindowControls()) {
        if (spec.caption.empty() || isNameField(spec) != names) continue;
        const QFontMetrics metrics(font);
        const PixelSize frame = measure.frame(spec.kind);
        const QWidget* w = rig.window.control(spec.id, spec.index);
        const int width = metrics.horizontalAdvance(textOf(spec.caption)) + frame.width;
        const int height = metrics.height() + frame.height;
        if (width > w->width() || height > w->height())
            out << QStringLiteral("%1(%2) needs %3x%4 in %5x%6")
                       .arg(textOf(spec.name))
                       .arg(spec.index)
                       .arg(width)
                       .arg(height)
                       .arg(w->width())
                       .arg(w->height());
    }
    return out;
}

}  // namespace

void CaptionFontTest::everyCaptionFitsItsWidget_data() {
    QTest::addColumn<double>("dpi");
    QTest::newRow("96 dpi") << 96.0;
    QTest::newRow("120 dpi") << 120.0;
    QTest::newRow("144 dpi") << 144.0;
}

void CaptionFontTest::everyCaptionFitsItsWidget() {
    QFETCH(double, dpi);
    FrontEndRig rig({.dotsPerInch = dpi});
    const QFont captions = rig.window.font();
    const QFont names = rig.window.control(ControlId::txtName, 0)->font();
    const int smallest = unitsToPixels(kSmallestCaptionPoints, 72, dpi);
    const int preferred = pixelsOf(QApplication::font(), dpi);
    for (const auto& [group, font] : {std::pair{false, captions}, std::pair{true, names}}) {
        const int pixels = QFontInfo(font).pixelSize();
        QCOMPARE(font.family(), QApplication::font().family());
        QVERIFY2(pixels >= std::min(smallest, preferred), qPrintable(font.toString()));
        QVERIFY2(pixels <= preferred, qPrintable(font.toString()));
        const QStringList tight = misfits(rig, group, font);
        QVERIFY2(tight.isEmpty() || pixels == smallest, qPrintable(tight.join(u'\n')));
        // One pixel larger would not do: the font gave way no further than it had to.
        if (pixels < preferred)
            QVERIFY2(!misfits(rig, group, fontAtPixels(font, pixels + 1)).isEmpty(),
                     qPrintable(font.toString()));
    }
    for (int i = 0; i < kChannels; ++i)
        QCOMPARE(rig.window.control(ControlId::txtName, i)->font(), names);
    QCOMPARE(rig.window.control(ControlId::Label3)->font(), captions);
}

}  // namespace kw::test

QTEST_MAIN(kw::test::CaptionFontTest)
#include "caption_font_qt_test.moc"
