#include "platform/linux/app/translations_qt.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kw {

bool installQtTranslations(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // qtbase_de.qm holds the widgets' texts, for every German-speaking country.
    if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace kw
