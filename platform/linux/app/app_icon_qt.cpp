#include "platform/linux/app/app_icon_qt.hpp"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kw {
namespace {

const char* const kPictures[] = {":/icon/kanalwerk-32.xpm", ":/icon/kanalwerk-16.xpm"};

QPixmap drawnBolt(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    QPainterPath bolt;
    bolt.moveTo(19, 1);
    bolt.lineTo(6, 18);
    bolt.lineTo(14, 18);
    bolt.lineTo(10, 31);
    bolt.lineTo(26, 12);
    bolt.lineTo(17, 12);
    bolt.lineTo(22, 1);
    bolt.closeSubpath();
    p.fillPath(bolt, QColor(0xFF, 0xFF, 0x00));
    QPainterPath shade;
    shade.moveTo(17, 12);
    shade.lineTo(26, 12);
    shade.lineTo(10, 31);
    shade.lineTo(14, 18);
    shade.closeSubpath();
    p.fillPath(shade, QColor(0x80, 0x80, 0x00));
    p.setPen(QPen(Qt::black, 1.2));
    p.drawPath(bolt);
    return pm;
}

}  // namespace

QIcon KanalwerkIcon() {
    QIcon icon;
    for (const char* path : kPictures)
        if (QFile::exists(path)) icon.addFile(path);
    if (!icon.isNull()) return icon;
    icon.addPixmap(drawnBolt(32));
    icon.addPixmap(drawnBolt(16));
    return icon;
}

}  // namespace kw
