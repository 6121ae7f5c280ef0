// The file dialog: the model's filter in Qt's form, and what a choice and a cancel give back.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QMap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "main/ui/symbols.hpp"
#include "platform/linux/app/file_dialog_qt.hpp"
#include "posted_events.hpp"

namespace kw::test {

class FileDialogTest : public QObject {
    Q_OBJECT

private slots:
    void filtersInQtsForm_data();
    void filtersInQtsForm();
    void aChoiceIsGivenBack();
    void eachFilterListsItsFiles();
    void aCancelGivesThePresetBack();
};

void FileDialogTest::filtersInQtsForm_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("the symbol dialog")
        << QString::fromUtf8(kSymbolDialogFilter.data(), qsizetype(kSymbolDialogFilter.size()))
        << QStringList{
               QString::fromUtf8("Alle unterst\xC3\xBCtzten Typen (*.ico, *.gif) (*.ico *.gif)"),
               QStringLiteral("Alle Dateien (*.*) (*)")};
    QTest::newRow("no closing bar")
        << QStringLiteral("Bilder|*.png") << QStringList{"Bilder (*.png)"};
    QTest::newRow("blanks around patterns")
        << QStringLiteral("B| *.png ; *.gif ;|") << QStringList{"B (*.png *.gif)"};
    QTest::newRow("a name without patterns")
        << QStringLiteral("Alles|") << QStringList{"Alles (*)"};
    QTest::newRow("patterns without a name")
        << QStringLiteral("|*.ico|") << QStringList{"*.ico (*.ico)"};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("bars only") << QStringLiteral("||||") << QStringList{};
}

void FileDialogTest::filtersInQtsForm() {
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(qtNameFilters(filter.toStdString()), expected);
}

namespace {

// Acts on the dialog once it is open, from inside its own event loop.
void whenOpen(const std::function<void(QFileDialog*)>& act) {
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(dialog);
    });
}

}  // namespace

void FileDialogTest::aChoiceIsGivenBack() {
    QTemporaryDir dir;
    const QString chosen = dir.filePath("lampe.ico");
    QFile(chosen).open(QIODevice::WriteOnly);
    QString title;
    QStringList filters;
    QString preselected;
    whenOpen([&](QFileDialog* d) {
        title = d->windowTitle();
        filters = d->nameFilters();
        preselected = d->selectedNameFilter();
        d->selectFile(chosen);
        static_cast<QDialog*>(d)->accept();
    });
    FileDialogQt dialog;
    const std::string got = dialog.openFile({"Icon laden", std::string(kSymbolDialogFilter), ""});
    QCOMPARE(QString::fromStdString(got), chosen);
    QCOMPARE(title, QStringLiteral("Icon laden"));
    QCOMPARE(filters, qtNameFilters(kSymbolDialogFilter));
    // The user sees the names alone, and the first is chosen.
    QCOMPARE(preselected, QString::fromUtf8("Alle unterst\xC3\xBCtzten Typen (*.ico, *.gif)"));
}

void FileDialogTest::eachFilterListsItsFiles() {
    QTemporaryDir dir;
    for (const char* name : {"lampe.ico", "pumpe.gif", "bild.png", "LIESMICH"})
        QFile(dir.filePath(name)).open(QIODevice::WriteOnly);
    const QString preset = dir.filePath("lampe.ico");
    QMap<QString, QStringList> listed;
    whenOpen([&](QFileDialog* d) {
        auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view);
        // The dialog reads the folder in the background: read whole once all four files show
        // under the last filter, which takes every file.
        d->selectNameFilter(d->nameFilters().constLast());
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 4);
        for (const QString& filter : d->nameFilters()) {
            d->selectNameFilter(filter);
            // The model sorts and filters from the loop.
            QVERIFY(handledWhatCameBefore());
            QStringList names;
            for (int r = 0; r < view->model()->rowCount(view->rootIndex()); ++r)
                names << view->model()->index(r, 0, view->rootIndex()).data().toString();
            names.sort();
            listed[filter] = names;
        }
        d->reject();
    });
    FileDialogQt dialog;
    dialog.openFile({"Icon laden", std::string(kSymbolDialogFilter), preset.toStdString()});
    const QStringList filters = qtNameFilters(kSymbolDialogFilter);
    QCOMPARE(listed.value(filters[0]), (QStringList{"lampe.ico", "pumpe.gif"}));
    QCOMPARE(listed.value(filters[1]),
             (QStringList{"LIESMICH", "bild.png", "lampe.ico", "pumpe.gif"}));
}

void FileDialogTest::aCancelGivesThePresetBack() {
    QTemporaryDir dir;
    const QString preset = dir.filePath("alt.gif");
    QFile(preset).open(QIODevice::WriteOnly);
    QString shownFolder;
    whenOpen([&](QFileDialog* d) {
        shownFolder = d->directory().absolutePath();
        d->reject();
    });
    FileDialogQt dialog;
    const std::string got =
        dialog.openFile({"Icon laden", std::string(kSymbolDialogFilter), preset.toStdString()});
    QCOMPARE(got, preset.toStdString());
    QCOMPARE(shownFolder, QDir(dir.path()).absolutePath());
}

}  // namespace kw::test

QTEST_MAIN(kw::test::FileDialogTest)
#include "file_dialog_qt_test.moc"
