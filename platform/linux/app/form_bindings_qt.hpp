// The two-way binding between the form model and the window's widgets: each widget mirrors its
// control's values without echoing them back, and each user action goes to the model.
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/layout.hpp"

namespace kw {

class MainWindowQt;

// Every control of the table that takes input, bound by its id. Returns those it could not
// bind: a control the window has no widget for, or one the model shows no value for.
std::vector<const ControlSpec*> bindFormQt(MainForm& form, MainWindowQt& window);

// A colour of the model: the system colours of button faces and window backgrounds from the
// palette, any other value as 0x00BBGGRR.
QColor colorOf(std::uint32_t color, const QPalette& palette);

}  // namespace kw
