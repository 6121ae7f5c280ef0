#include "platform/linux/app/app_icon_qt.hpp"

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

}  // namespace kw
