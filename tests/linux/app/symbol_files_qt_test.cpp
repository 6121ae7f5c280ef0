// Symbol files of the kinds users pick, on the real buttons: a picture where the file holds one,
// the placeholder where it does not, the same at the start as from the dialog, and the path kept
// as it was given.
#include <QFile>
#include <QImageReader>
#include <QPushButton>
#include <QtTest>

#include "front_end_rig.hpp"

namespace kw::test {

class SymbolFilesTest : public QObject {
    Q_OBJECT

private slots:
    void eachKindOfFile_data();
    void eachKindOfFile();
};

namespace {

const QString kData = QStringLiteral(KW_TEST_DATA "/symbols/");
const QColor kBlue(0x2f, 0x6f, 0xd0);

bool nearly(const QColor& a, const QColor& b) {
    // JPEG moves a flat colour by a few steps.
    return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
           std::abs(a.blue() - b.blue()) <= 12;
}

enum class Shows { Picture, Placeholder };

}  // namespace

}  // namespace kw::test

Q_DECLARE_METATYPE(kw::test::Shows)

namespace kw::test {

void SymbolFilesTest::eachKindOfFile_data() {
    QTest::addColumn<QString>("file");  // in the fixtures' folder, copied to the rig's
    QTest::addColumn<bool>("deleted");  // gone once it was chosen
    QTest::addColumn<Shows>("shows");
    QTest::addColumn<QSize>("size");  // the largest picture held; empty where no matter
    const QSize face = PicturesQt().largest();
    QTest::newRow("PNG") << "lampe.png" << false << Shows::Picture << QSize(16, 16);
    QTest::newRow("GIF") << "lampe.gif" << false << Shows::Picture << QSize(16, 16);
    QTest::newRow("BMP") << "lampe.bmp" << false << Shows::Picture << QSize(16, 16);
    // 48 and 16 pixels: the larger fitted to the face, the smaller kept.
    QTest::newRow("ICO") << "lampe.ico" << false << Shows::Picture << face;
    // 64 pixels: fitted to the face.
    QTest::newRow("JPEG") << "lampe.jpg" << false << Shows::Picture << face;
    // A drawing of 24 pixels: drawn to fill the face.
    QTest::newRow("SVG") << "lampe.svg" << false << Shows::Picture << face;
    QTest::newRow("broken PNG") << "kaputt.png" << false << Shows::Placeholder << QSize();
    QTest::newRow("deleted after choosing") << "lampe.png" << true << Shows::Placeholder << QSize();
}

void SymbolFilesTest::eachKindOfFile() {
    QFETCH(QString, file);
    QFETCH(bool, deleted);
    QFETCH(Shows, shows);
    QFETCH(QSize, size);
    if (file.endsWith(QLatin1String(".svg")) &&
        !QImageReader::supportedImageFormats().contains("svg"))
        // The package depends on the plugin: without it a user's SVG symbols show "?".
        QFAIL(
            "no SVG image plugin in this Qt (Debian: libqt6svg6, which scripts/deps.sh installs)");

    QTemporaryDir pictures;
    const QString copy = pictures.filePath(file);
    QVERIFY(QFile::copy(kData + file, copy));
    // The path as the user's settings hold it, not as the file system would spell it.
    QVERIFY(QDir().mkdir(pictures.filePath(QStringLiteral("neben"))));
    const QString path = pictures.filePath(QStringLiteral("neben/../") + file);
    if (deleted) QVERIFY(QFile::remove(copy));

    auto check = [&](FrontEndRig& rig, int channel, const char* how) {
        auto* button = rig.control<QPushButton>(ControlId::chkChannel, channel);
        const QString where = QStringLiteral("%1, channel %2").arg(how).arg(channel + 1);
        QVERIFY2(button->text().isEmpty(), qPrintable(where));
        QCOMPARE(rig.form.face[std::size_t(channel)].tag.get(), path.toStdString());
        const QIcon icon = button->icon();
        QVERIFY2(!icon.isNull(), qPrintable(where));
        const bool placeholder = icon.cacheKey() == iconOf(rig.pictures.placeholder()).cacheKey();
        QVERIFY2(placeholder == (shows == Shows::Placeholder), qPrintable(where));
        if (shows != Shows::Picture) return;
        QSize largest;
        for (const QSize& s : icon.availableSizes())
            largest = largest.expandedTo(s);
        QVERIFY2(largest == size, qPrintable(QStringLiteral("%1: %2x%3 held")
                                                 .arg(where)
                                                 .arg(largest.width())
                                                 .arg(largest.height())));
        // What the face shows: the file's colour in its middle, not the placeholder's.
        const QImage face = button->grab().toImage();
        const QColor middle = face.pixelColor(face.rect().center());
        QVERIFY2(nearly(middle, kBlue), qPrintable(where + QLatin1String(": ") + middle.name()));
    };

    // Chosen in an earlier run: read from the settings at the start.
    {
        const std::string settings = "[Icons]\r\nChn_2=" + path.toStdString() + "\r\n";
        FrontEndRig rig({.settings = settings});
        QVERIFY(rig.activate());
        check(rig, 2, "at the start");
        if (QTest::currentTestFailed()) return;
    }
    // Chosen in the dialog now.
    FrontEndRig rig;
    QVERIFY(rig.activate());
    rig.control<QPushButton>(ControlId::chkChannel, 5)->setFocus(Qt::TabFocusReason);
    rig.dialog.answers = {path.toStdString()};
    QTest::mouseClick(rig.control<QPushButton>(ControlId::cmdChangeSymbol), Qt::LeftButton);
    check(rig, 5, "from the dialog");
    if (QTest::currentTestFailed()) return;
    rig.form.unload();
    QVERIFY(rig.settingsText().contains(("Chn_5=" + path + "\r\n").toUtf8()));
}

}  // namespace kw::test

QTEST_MAIN(kw::test::SymbolFilesTest)
#include "symbol_files_qt_test.moc"
