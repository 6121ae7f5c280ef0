// Symbol files as pictures: what counts as a picture, and the placeholder for what does not.
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/linux/app/pictures_qt.hpp"

namespace kw::test {

class PicturesTest : public QObject {
    Q_OBJECT

private slots:
    void onlyFilesThatDecodeArePictures_data();
    void onlyFilesThatDecodeArePictures();
    void anIconFileKeepsAllItsSizes();
    void thePlaceholderIsAPicture();
    void aForeignPictureShowsNothing();
    void aLargePictureIsHeldAtTheFacesSize_data();
    void aLargePictureIsHeldAtTheFacesSize();
    void eightLargePhotosTakeLittleMemory();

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

// A photo as a camera gives it: large, with detail everywhere, so that its file is small but its
// pixels are many.
QString writePhoto(const QString& path, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(0x2f, 0x6f, 0xd0));
    {
        QPainter p(&image);
        for (int x = 0; x < size.width(); x += 97)
            p.fillRect(x, 0, 13, size.height(), Qt::yellow);
    }
    return image.save(path, "JPEG", 60) ? path : QString();
}

// This process's resident memory, in kB: now, or its peak.
qint64 residentKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ')[0].toLongLong();
    return -1;
}

// Starts a new peak from what is resident now; false where the kernel does not let it.
bool resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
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

void PicturesTest::aLargePictureIsHeldAtTheFacesSize_data() {
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QSize>("held");
    QTest::newRow("square") << QSize(4000, 4000) << QSize(40, 40);
    QTest::newRow("wide") << QSize(4000, 1000) << QSize(40, 10);
    QTest::newRow("tall") << QSize(300, 1200) << QSize(10, 40);
    QTest::newRow("a thin line stays a line") << QSize(4000, 20) << QSize(40, 1);
    QTest::newRow("smaller than the face: as it is") << QSize(30, 20) << QSize(30, 20);
}

void PicturesTest::aLargePictureIsHeldAtTheFacesSize() {
    QFETCH(QSize, photo);
    QFETCH(QSize, held);
    const QString path = writePhoto(dir_.filePath(QStringLiteral("foto.jpg")), photo);
    QVERIFY(!path.isEmpty());
    const PictureRef picture = PicturesQt(QSize(40, 40)).load(path.toStdString());
    QVERIFY(picture);
    QCOMPARE(iconOf(picture).availableSizes(), QList<QSize>{held});
}

void PicturesTest::eightLargePhotosTakeLittleMemory() {
    // Decoded whole, each of them is 61 MiB.
    const QString path = writePhoto(dir_.filePath(QStringLiteral("gross.jpg")), {4000, 4000});
    QVERIFY(!path.isEmpty());
    PicturesQt pictures;
    QVERIFY(pictures.largest().width() <= 200 && pictures.largest().height() <= 200);
    const bool peak = resetPeak();
    const char* field = peak ? "VmHWM:" : "VmRSS:";
    const qint64 before = residentKb(field);
    QVERIFY(before > 0);
    std::vector<PictureRef> held;
    held.reserve(8);
    for (int i = 0; i < 8; ++i)
        held.push_back(pictures.load(path.toStdString()));
    const qint64 grown = residentKb(field) - before;
    for (const PictureRef& p : held)
        QVERIFY(p);
    // A face's worth each, and one photo decoded at an eighth of its size (1 MiB) at a time.
    QVERIFY2(grown < qint64{16} * 1024,
             qPrintable(QStringLiteral("%1 grew by %2 kB for eight photos")
                            .arg(QLatin1String(field))
                            .arg(grown)));
}

}  // namespace kw::test

QTEST_MAIN(kw::test::PicturesTest)
#include "pictures_qt_test.moc"
