#include "platform/linux/app/pictures_qt.hpp"

#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace kw {

QIcon iconOf(const PictureRef& picture) {
    const auto* own = dynamic_cast<const PictureQt*>(picture.get());
    return own ? own->icon() : QIcon();
}

PictureRef PicturesQt::load(const std::string& path) {
    const QString file = QString::fromStdString(path);
    if (!QFileInfo(file).isFile()) return nullptr;
    QImageReader reader(file);
    // Asked before reading: afterwards the reader no longer tells.
    const bool severalSizes = reader.format() == "ico";
    QIcon icon;
    // A reader that finds the file's format by name alone may still fail on its content:
    // only pictures that decode count.
    do {
        const QImage image = reader.read();
        if (image.isNull()) break;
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
