// The model's values shown in the window's controls: every control mirrors its value now and
// after each change, and the notifications that causes are not taken for the user's input.
#pragma once

#include <string>

#include "main/app/main_form.hpp"

namespace kw {

class MainWindowWindows;

void bindFormWindows(MainForm& form, MainWindowWindows& window);
// Puts the selection of txtName(index) on the field again, after a click that focused it
// has placed the caret.
void applyNameSelection(MainForm& form, MainWindowWindows& window, int index);
// A control's text as the program holds it.
std::string windowTextOf(void* hwnd);
// An edit control nobody edits shows its text from the start, the caret before the first
// character: a text longer than the field would otherwise be read from where the caret was.
void showTextStart(void* edit);

}  // namespace kw
