// Qt's own texts are German as the window is: the file dialog and a text field's menu, on a
// German desktop as under a locale of another language or of none (C.UTF-8). The locale comes
// from KW_TEST_LANG as LANG (German when unset): each is a run of its own, since Qt reads it once.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include "platform/linux/app/file_dialog_qt.hpp"
#include "platform/linux/app/translations_qt.hpp"

namespace kw::test {

class TranslationsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void aTextFieldsMenuIsGerman();
    void theFileDialogIsGerman();
    void anEnglishLocaleStillGetsGerman();
};

void TranslationsTest::initTestCase() {
    // The run is under the locale it was given, not a German one left over from the desktop.
    const QString lang = QString::fromLocal8Bit(qgetenv("LANG")).section(QLatin1Char('.'), 0, 0);
    QCOMPARE(QLocale().name(), QLocale(lang).name());
    QVERIFY2(installQtTranslations(*QCoreApplication::instance()),
             "no qtbase_de.qm in Qt's translations folder (Debian: qt6-translations-l10n)");
}

void TranslationsTest::aTextFieldsMenuIsGerman() {
    QLineEdit field(QStringLiteral("Pumpe"));
    // The caller owns the menu that Qt creates here.
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    // Qt puts the shortcut behind a tab in the action's text; only the part before it is compared.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
    // The literal is split because the c after \xBC is a hex digit and would be read as part of
    // the escape.
    const QStringList german{QString::fromUtf8("&R\xC3\xBC"
                                               "ckg\xC3\xA4ngig"),
                             QStringLiteral("Wieder&herstellen"),
                             QStringLiteral("&Ausschneiden"),
                             QStringLiteral("&Kopieren"),
                             QString::fromUtf8("Einf&\xC3\xBCgen"),
                             QString::fromUtf8("L\xC3\xB6schen"),
                             QString::fromUtf8("Alles ausw\xC3\xA4hlen")};
    QCOMPARE(texts, german);
}

void TranslationsTest::theFileDialogIsGerman() {
    QString lookIn;
    QString cancel;
    QString open;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel")))
            lookIn = label->text();
        if (auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
            if (auto* b = box->button(QDialogButtonBox::Cancel)) cancel = b->text();
            if (auto* b = box->button(QDialogButtonBox::Open)) open = b->text();
        }
        dialog->reject();
    });
    FileDialogQt dialog;
    dialog.openFile({"Icon laden", "Alle Dateien (*.*)|*.*|", ""});
    QCOMPARE(lookIn, QStringLiteral("Suchen in:"));
    QCOMPARE(cancel, QStringLiteral("Abbrechen"));
    QCOMPARE(open, QString::fromUtf8("&\xC3\x96"
                                     "ffnen"));
}

void TranslationsTest::anEnglishLocaleStillGetsGerman() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(installQtTranslations(*QCoreApplication::instance()));
    QLocale::setDefault(QLocale::system());
}

}  // namespace kw::test

int main(int argc, char** argv) {
    // The locale as the variables give it; it need not be installed, Qt reads its language
    // from them.
    qunsetenv("LANGUAGE");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    const QByteArray lang = qgetenv("KW_TEST_LANG");
    qputenv("LANG", lang.isEmpty() ? QByteArray("de_DE.UTF-8") : lang);
    QApplication app(argc, argv);
    kw::test::TranslationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "translations_qt_test.moc"
