#include "platform/linux/app/app_icon_qt.hpp"

#include <QPainter>
#include <QPixmap>

// The pictures live in the front end's static library; a linker keeps them only when asked.
// Outside any namespace: the macro declares the resource's own global function.
static void loadIconResources() {
    Q_INIT_RESOURCE(kanalwerk_icons);
}

namespace kw {

QIcon kanalwerkIcon() {
    loadIconResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icon/kanalwerk-32.xpm"));
    icon.addFile(QStringLiteral(":/icon/kanalwerk-16.xpm"));
    return icon;
}

QIcon kanalwerkIconMarked() {
    loadIconResources();
    QIcon icon;
    for (const char* file : {":/icon/kanalwerk-32.xpm", ":/icon/kanalwerk-16.xpm"}) {
        QPixmap picture(QString::fromLatin1(file));
        // A red disc with a white bar across, over the lower right quarter and a bit more: seen
        // at 16 pixels, and unlike anything of the icon itself.
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal size = picture.width() * 0.6;
        const QRectF disc(picture.width() - size, picture.height() - size, size, size);
        p.setPen(QPen(Qt::white, picture.width() / 16.0));
        p.setBrush(QColor(0xd0, 0x10, 0x10));
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
        const qreal bar = size * 0.22;
        p.fillRect(QRectF(disc.left() + size * 0.2, disc.center().y() - bar / 2, size * 0.6, bar),
                   Qt::white);
        p.end();
        icon.addPixmap(picture);
    }
    return icon;
}

}  // namespace kw
