#include "platform/linux/app/translations_qt.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kw {

bool installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // qtbase_de.qm holds the widgets' texts; for de_AT it is found by falling back to "de".
    if (!translator->load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace kw
