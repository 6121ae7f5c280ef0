// The file-open dialog on QFileDialog, with the model's title, filter and preset file.
#pragma once

#include <QStringList>
#include <string_view>

#include "platform/shell.hpp"

class QWidget;

namespace kw {

// "Name|patterns|Name|patterns|" (patterns separated by ';') as Qt's name filters,
// "Name (pattern pattern)". A name without patterns, and the pattern "*.*", list every file;
// empty pairs are skipped.
QStringList qtNameFilters(std::string_view filter);

class FileDialogQt : public FileDialogService {
public:
    explicit FileDialogQt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    // The first filter is preselected; a cancel gives the preset back unchanged.
    std::string openFile(const FileDialogSpec& spec) override;

private:
    QWidget* parent_;
};

}  // namespace kw
