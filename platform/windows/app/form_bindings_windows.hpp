// The model's values shown in the window's controls: every control mirrors its value now and
// after each change, and the notifications that causes are not taken for the user's input.
#pragma once

#include <string>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/layout.hpp"

namespace kw {

class MainWindowWindows;

// Every control of the table that takes input, bound by its id. Returns those it could not
// bind: a control the window has no control for, or one the model shows no value for.
std::vector<const ControlSpec*> bindFormWindows(MainForm& form, MainWindowWindows& window);
// Puts the selection of txtName(index) on the field again, after a click that focused it
// has placed the caret.
void applyNameSelection(MainForm& form, MainWindowWindows& window, int index);
// A control's text as the program holds it.
std::string windowTextOf(void* hwnd);
// An edit control nobody edits shows its text from the start, the caret before the first
// character: a text longer than the field would otherwise be read from where the caret was.
void showTextStart(void* edit);

}  // namespace kw
