// The window's font gives way until the captions fit, and not further.
#include <QApplication>
#include <QFontMetrics>
#include <QStyle>
#include <QtTest>

#include "platform/linux/app/caption_font_qt.hpp"

// Checks fontFittingCaptions by handing it captions with pixel widths and comparing the font it
// returns with the preferred one. The helper needed() works out the width a control takes from the
// font's and the style's metrics, so the tests derive roomy and tight widths from the running
// style and not from fixed pixels. ControlKind is registered as a meta type because a test data
// column stores it.
Q_DECLARE_METATYPE(kw::ControlKind)

namespace kw::test {

class CaptionFontTest : public QObject {
    Q_OBJECT

private slots:
    void roomyCaptionsKeepThePreferredFont();
    void aTightCaptionGetsAFontItFitsIn_data();
    void aTightCaptionGetsAFontItFitsIn();
    void aCaptionThatNeverFitsEndsAtTheSmallestFont();
    void controlsWithoutCaptionsDoNotCount();
};

namespace {

QFont preferred() {
    QFont f = QApplication::font();
    // Above the 6 points the tests expect as the lower end, so there is room to shrink whatever
    // the application's font is.
    f.setPointSizeF(10);
    return f;
}

const QString kCaption = QStringLiteral("Blinkgeschwindigkeit 1:");

// Adds to the text what the style puts beside it. For a button, margin and frame count on both
// sides: text 100, margin 4 and frame 2 give 100 + 2 * 6 = 112.
int needed(const QFont& font, ControlKind kind) {
    const QStyle& s = *QApplication::style();
    const int text = QFontMetrics(font).horizontalAdvance(kCaption);
    if (kind == ControlKind::CheckBox)
        return text + s.pixelMetric(QStyle::PM_IndicatorWidth) +
               s.pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    if (kind == ControlKind::PushButton)
        return text + 2 * (s.pixelMetric(QStyle::PM_ButtonMargin) +
                           s.pixelMetric(QStyle::PM_DefaultFrameWidth));
    return text;
}

}  // namespace

void CaptionFontTest::roomyCaptionsKeepThePreferredFont() {
    const QFont f = preferred();
    const int roomy = needed(f, ControlKind::PushButton);
    // Both get the button's need, so the button fits with nothing to spare: an exact fit must
    // count as fitting.
    const QFont got = fontFittingCaptions(
        f, {{ControlKind::Label, kCaption, roomy}, {ControlKind::PushButton, kCaption, roomy}},
        *QApplication::style());
    QCOMPARE(got, f);
}

void CaptionFontTest::aTightCaptionGetsAFontItFitsIn_data() {
    QTest::addColumn<ControlKind>("kind");
    QTest::addColumn<double>("share");  // of the width the preferred font needs
    QTest::newRow("label at 90 %") << ControlKind::Label << 0.9;
    QTest::newRow("label at 70 %") << ControlKind::Label << 0.7;
    QTest::newRow("check box at 80 %") << ControlKind::CheckBox << 0.8;
    QTest::newRow("button at 80 %") << ControlKind::PushButton << 0.8;
}

void CaptionFontTest::aTightCaptionGetsAFontItFitsIn() {
    QFETCH(ControlKind, kind);
    QFETCH(double, share);
    const QFont f = preferred();
    // The cast drops the fraction: a need of 151 at 0.9 gives 135.
    const int width = int(needed(f, kind) * share);
    const QFont got = fontFittingCaptions(f, {{kind, kCaption, width}}, *QApplication::style());
    QVERIFY(got != f);
    QVERIFY(needed(got, kind) <= width);
    QCOMPARE(got.family(), f.family());
    QVERIFY(got.pointSizeF() <= f.pointSizeF());
    QVERIFY(got.pointSizeF() >= 6);
}

void CaptionFontTest::aCaptionThatNeverFitsEndsAtTheSmallestFont() {
    // Three pixels hold the caption at no size, so the search must end at its lower limit.
    const QFont got = fontFittingCaptions(preferred(), {{ControlKind::Label, kCaption, 3}},
                                          *QApplication::style());
    QCOMPARE(got.pointSizeF(), 6.0);
}

void CaptionFontTest::controlsWithoutCaptionsDoNotCount() {
    const QFont f = preferred();
    // Counted, these widths would force the smallest font. Two of them do have a text, so it is
    // the kind that excludes them.
    const QFont got = fontFittingCaptions(f,
                                          {{ControlKind::ToggleButton, kCaption, 1},
                                           {ControlKind::TextField, kCaption, 1},
                                           {ControlKind::Slider, QString(), 0}},
                                          *QApplication::style());
    QCOMPARE(got, f);
}

}  // namespace kw::test

QTEST_MAIN(kw::test::CaptionFontTest)
#include "caption_font_qt_test.moc"
