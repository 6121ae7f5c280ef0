#include "platform/linux/app/file_dialog_qt.hpp"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

namespace kw {
namespace {

QString patternsOf(const QString& windowsPatterns) {
    QStringList patterns;
    for (const QString& p : windowsPatterns.split(u';', Qt::SkipEmptyParts)) {
        const QString trimmed = p.trimmed();
        // On Windows "*.*" lists every file; here it would hide the names without a dot.
        if (trimmed == QStringLiteral("*.*"))
            patterns << QStringLiteral("*");
        else if (!trimmed.isEmpty())
            patterns << trimmed;
    }
    return patterns.isEmpty() ? QStringLiteral("*") : patterns.join(u' ');
}

}  // namespace

QStringList qtNameFilters(std::string_view filter) {
    const QStringList parts =
        QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size())).split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        const QString name = parts[i].trimmed();
        const QString patterns = i + 1 < parts.size() ? parts[i + 1] : QString();
        if (name.isEmpty() && patterns.trimmed().isEmpty()) continue;
        // Qt reads the patterns from the last parentheses, so a name that shows its patterns
        // in parentheses of its own keeps them as part of the name.
        filters << (name.isEmpty() ? patternsOf(patterns) : name) + QStringLiteral(" (") +
                       patternsOf(patterns) + u')';
    }
    return filters;
}

std::string FileDialogQt::openFile(const FileDialogSpec& spec) {
    QFileDialog dialog(parent_, QString::fromStdString(spec.title));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The names already say which files they list.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = qtNameFilters(spec.filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.first());
    }
    if (!spec.fileName.empty()) {
        const QFileInfo preset(QString::fromStdString(spec.fileName));
        dialog.setDirectory(preset.absolutePath());
        dialog.selectFile(preset.fileName());
    }
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // A manager that hands the focus on by its own rules may pass over the window the dialog
    // came from (openbox does, with a tray): the keys would go nowhere.
    if (QWidget* window = parent_ ? parent_->window() : nullptr; window && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
    if (!accepted) return spec.fileName;
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? spec.fileName : chosen.first().toStdString();
}

}  // namespace kw
