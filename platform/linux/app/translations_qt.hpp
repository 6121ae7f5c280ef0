// Qt's own texts (the file dialog, a text field's menu) in the language of the system's locale,
// as the program's German ones are on a German desktop.
#pragma once

class QCoreApplication;

namespace kw {

// Loads Qt's translation of its own texts for the locale (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)
// from Qt's translations folder and installs it; false when there is none for that language
// (English, or the translations package missing), and Qt's texts stay English.
bool installQtTranslations(QCoreApplication& app);

}  // namespace kw
