// Qt's own texts follow the desktop's language: a German desktop gets the file dialog and a text
// field's menu in German, as the program's own texts are.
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
    void anEnglishLocaleLoadsNothing();
};

void TranslationsTest::initTestCase() {
    QVERIFY2(installQtTranslations(*QCoreApplication::instance()),
             "no qtbase_de.qm in Qt's translations folder (Debian: qt6-translations-l10n)");
}

void TranslationsTest::aTextFieldsMenuIsGerman() {
    QLineEdit field(QStringLiteral("Pumpe"));
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) texts << action->text().section(QLatin1Char('\t'), 0, 0);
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

void TranslationsTest::anEnglishLocaleLoadsNothing() {
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QVERIFY(!installQtTranslations(*QCoreApplication::instance()));
    QLocale::setDefault(QLocale::system());
}

}  // namespace kw::test

int main(int argc, char** argv) {
    // A German desktop as the locale variables give it; the locale itself need not be installed,
    // Qt reads its language from them.
    qunsetenv("LANGUAGE");
    qunsetenv("LC_ALL");
    qunsetenv("LC_MESSAGES");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    kw::test::TranslationsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "translations_qt_test.moc"
