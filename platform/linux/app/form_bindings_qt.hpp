// The two-way binding between the form model and the window's widgets: each widget mirrors its
// control's values without echoing them back, and each user action goes to the model.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>

#include "main/app/main_form.hpp"

namespace kw {

class MainWindowQt;

void bindForm(MainForm& form, MainWindowQt& window);

// A colour of the model: the system colours of button faces and window backgrounds from the
// palette, any other value as 0x00BBGGRR.
QColor colorOf(std::uint32_t color, const QPalette& palette);

}  // namespace kw
