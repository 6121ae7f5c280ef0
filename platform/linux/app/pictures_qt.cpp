#include "platform/linux/app/pictures_qt.hpp"

#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "main/ui/layout.hpp"

namespace kw {
namespace {

// The size a picture of this size is read at, or an invalid size for its own.
QSize readSize(QSize own, QSize largest, bool drawing) {
    if (!own.isValid() || own.isEmpty() || !largest.isValid()) return {};
    if (!drawing && own.width() <= largest.width() && own.height() <= largest.height()) return {};
    const QSize fitted = own.scaled(largest, Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

}  // namespace

QIcon iconOf(const PictureRef& picture) {
    const auto* own = dynamic_cast<const PictureQt*>(picture.get());
    return own ? own->icon() : QIcon();
}

QSize pictureFace(QSize button) {
    return button - QSize(8, 8);
}

PicturesQt::PicturesQt() {
    // As the window takes its density: the primary screen's, when the window is made.
    const QScreen* primary = QGuiApplication::primaryScreen();
    const double dpi = primary ? primary->logicalDotsPerInch() : 96.0;
    qreal ratio = 1.0;
    for (const QScreen* screen : QGuiApplication::screens())
        ratio = std::max(ratio, screen->devicePixelRatio());
    const ControlSpec* button = findControl(ControlId::chkChannel, 0);
    const QSize face =
        pictureFace(QSize(twipsToPixels(button->width, dpi), twipsToPixels(button->height, dpi)));
    largest_ = QSize(int(std::ceil(face.width() * ratio)), int(std::ceil(face.height() * ratio)));
}

PictureRef PicturesQt::load(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) return nullptr;
    QImageReader reader(file);
    // Asked before reading: afterwards the reader no longer tells.
    const QByteArray format = reader.format();
    const bool severalSizes = format == "ico";
    const bool drawing = format == "svg" || format == "svgz";
    QIcon icon;
    // A reader that finds the file's format by name alone may still fail on its content:
    // only pictures that decode count.
    do {
        // Before reading, so that a large picture is never held whole: JPEG decodes straight
        // to the smaller size, a drawing is drawn at it. The pictures of an icon file are small
        // and each of its own size: they are fitted after reading.
        if (!severalSizes) reader.setScaledSize(readSize(reader.size(), largest_, drawing));
        QImage image = reader.read();
        if (image.isNull()) break;
        // A reader that could not tell the size first.
        if (const QSize fitted = readSize(image.size(), largest_, false); fitted.isValid())
            image = image.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        icon.addPixmap(QPixmap::fromImage(image));
        // The further pictures of an icon file are its other sizes; those of an animation are
        // only more frames.
    } while (severalSizes && reader.jumpToNextImage());
    if (icon.isNull()) return nullptr;
    return std::make_shared<PictureQt>(icon);
}

PictureRef PicturesQt::placeholder() {
    if (placeholder_) return placeholder_;
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), 2));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2, 2, 28, 28));
        QFont font = p.font();
        font.setPixelSize(22);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QColor(0xC0, 0x00, 0x00));
        p.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("?"));
    }
    placeholder_ = std::make_shared<PictureQt>(QIcon(pm));
    return placeholder_;
}

}  // namespace kw
