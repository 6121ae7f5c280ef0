// Symbol files as pictures: what counts as a picture, and the placeholder for what does not.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/linux/app/pictures_qt.hpp"

namespace kw::test {

// Checks how PicturesQt turns a file path into a PictureRef and how iconOf turns that reference
// into a QIcon. A data table writes real, damaged and misnamed files into one temporary directory,
// and its test loads each path and compares the result with the expected answer. The remaining
// tests cover an icon file with two sizes, the placeholder, and a picture of a type that the
// loader did not make.
class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void onlyFilesThatDecodeArePictures_data();
    void onlyFilesThatDecodeArePictures();
    void anIconFileKeepsAllItsSizes();
    void thePlaceholderIsAPicture();
    void aForeignPictureShowsNothing();

private:
    // Lives as long as the test object, so files written while the data table is built still exist
    // when the rows run.
    QTemporaryDir dir_;
};

namespace {

// The format is passed on its own, so content and file name can disagree. A failed save gives a
// null path, which makes a row that expects a picture fail.
QString writeImage(const QString& path, int size, const char* format) {
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    return image.save(path, format) ? path : QString();
}

// The file is closed when it goes out of scope, so the bytes are on disk before the caller loads
// the path.
QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(bytes);
    return path;
}

}  // namespace

void PicturesTest::onlyFilesThatDecodeArePictures_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isPicture");
    QTest::newRow("png") << writeImage(dir_.filePath("a.png"), 16, "PNG") << true;
    QTest::newRow("icon") << writeImage(dir_.filePath("a.ico"), 32, "ICO") << true;
    // Expected to load although the name says GIF: the content decides, not the suffix.
    QTest::newRow("icon named gif") << writeImage(dir_.filePath("ico.gif"), 32, "ICO") << true;
    QTest::newRow("text named ico") << writeBytes(dir_.filePath("t.ico"), "kein Bild") << false;
    QTest::newRow("empty file") << writeBytes(dir_.filePath("e.gif"), "") << false;
    // Only the eight signature bytes, with no chunk after them, so recognising the header is not
    // enough to count as a picture.
    QTest::newRow("cut png") << writeBytes(dir_.filePath("c.png"), "\x89PNG\r\n\x1a\n") << false;
    QTest::newRow("missing") << dir_.filePath("fehlt.ico") << false;
    QTest::newRow("a folder") << dir_.path() << false;
    QTest::newRow("empty path") << QString() << false;
}

void PicturesTest::onlyFilesThatDecodeArePictures() {
    QFETCH(QString, path);
    QFETCH(bool, isPicture);
    PicturesQt pictures;
    const PictureRef picture = pictures.load(path.toStdString());
    QCOMPARE(bool(picture), isPicture);
    if (isPicture) QVERIFY(!iconOf(picture).isNull());
}

void PicturesTest::anIconFileKeepsAllItsSizes() {
    // Qt's icon writer stores one picture per file, so the file is put together by hand: the
    // header, two directory entries, then the two PNG-coded pictures.
    QByteArray small, large;
    {
        QBuffer b(&small);
        b.open(QIODevice::WriteOnly);
        QImage s(16, 16, QImage::Format_ARGB32);
        s.fill(Qt::green);
        s.save(&b, "PNG");
        QBuffer c(&large);
        c.open(QIODevice::WriteOnly);
        QImage l(32, 32, QImage::Format_ARGB32);
        l.fill(Qt::green);
        l.save(&c, "PNG");
    }
    QByteArray file;
    // Low byte first, as the icon format wants it: 38 becomes 0x26, 0x00.
    auto le16 = [&file](int v) { file.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    auto le32 = [&](int v) {
        le16(v & 0xFFFF);
        le16((v >> 16) & 0xFFFF);
    };
    le16(0);
    le16(1);
    le16(2);
    // The pictures start behind a 6-byte header and two 16-byte entries, at 38; the second starts
    // at 38 plus the size of the first.
    const int first = 6 + 2 * 16;
    for (const auto& [size, data, offset] :
         {std::tuple{16, &small, first}, std::tuple{32, &large, first + int(small.size())}}) {
        // With these four single bytes, two 16-bit and two 32-bit values, an entry comes to 4 + 4
        // + 8 = 16 bytes, the size counted in first.
        file.append(char(size)).append(char(size)).append(char(0)).append(char(0));
        le16(1);
        le16(32);
        le32(int(data->size()));
        le32(offset);
    }
    // Must follow the order of the entries, or their offsets point at the wrong picture.
    file.append(small).append(large);
    const QString path = writeBytes(dir_.filePath("two.ico"), file);
    // The loader is a temporary, so the picture is used after its loader is gone.
    const PictureRef picture = PicturesQt().load(path.toStdString());
    QVERIFY(picture);
    const QList<QSize> sizes = iconOf(picture).availableSizes();
    QVERIFY(sizes.contains(QSize(16, 16)));
    QVERIFY(sizes.contains(QSize(32, 32)));
}

void PicturesTest::thePlaceholderIsAPicture() {
    PicturesQt pictures;
    const PictureRef placeholder = pictures.placeholder();
    QVERIFY(placeholder);
    QVERIFY(!iconOf(placeholder).isNull());
    // A second call has to return a reference equal to the first.
    QCOMPARE(pictures.placeholder(), placeholder);
}

void PicturesTest::aForeignPictureShowsNothing() {
    // Derives from Picture but does not come from PicturesQt; iconOf has to answer with a null
    // icon, as it does for a null reference.
    struct Foreign : Picture {};
    QVERIFY(iconOf(std::make_shared<Foreign>()).isNull());
    QVERIFY(iconOf(nullptr).isNull());
}

}  // namespace kw::test

QTEST_MAIN(kw::test::PicturesTest)
#include "pictures_qt_test.moc"
