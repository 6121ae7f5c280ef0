// The window's font: the control table's sizes were drawn for a narrow 8-point font, and the
// platform's own may be wider, so the font gives way until every caption fits its control.
#pragma once

#include <QFont>
#include <QString>
#include <vector>

#include "main/ui/layout.hpp"

class QStyle;

namespace kw {

struct CaptionBox {
    ControlKind kind;  // Label, CheckBox or PushButton; others are passed over
    QString caption;
    int width;  // pixels
};

// The preferred font when everything fits. Else the first that fits of: the same size in the
// family's semi-condensed and condensed widths, then each half point smaller the same way, down
// to 6 points; the smallest tried when nothing fits.
QFont fontFittingCaptions(const QFont& preferred, const std::vector<CaptionBox>& boxes,
                          const QStyle& style);

}  // namespace kw
