// Qt's own texts (the file dialog, a text field's menu) in German, as the program's own are,
// whatever language the desktop's locale names: English buttons in a German window would be
// the only English the user meets.
#pragma once

class QCoreApplication;

namespace kw {

// Loads Qt's German translation of its own texts from Qt's translations folder and installs it;
// false when it is not there (the translations package missing), and Qt's texts stay English.
bool installQtTranslations(QCoreApplication& app);

}  // namespace kw
