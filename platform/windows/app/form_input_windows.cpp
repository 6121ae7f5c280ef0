#include "platform/windows/app/form_input_windows.hpp"

#include <windows.h>

#include "platform/windows/app/form_bindings_windows.hpp"

namespace kw {

FormInputWindows::FormInputWindows(MainForm& form, MainWindowWindows& window)
    : form_(form), window_(window) {
    window_.setEvents(this);
}

void FormInputWindows::load() {
    // The pause of -wait reads no message: the power notices of it wait in the thread's queue.
    // Taken in while the form still holds what the hook receives, a suspend and the resume
    // behind it are judged together. Only these: the rest keeps its turn in the loop.
    form_.load([] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_POWERBROADCAST, WM_POWERBROADCAST, PM_REMOVE))
            DispatchMessageW(&msg);
    });
}

void FormInputWindows::command(const ControlSpec& spec, int code) {
    if (form_.ended()) return;
    const int i = spec.index;
    HWND hwnd = window_.control(spec.name, spec.index);
    if (spec.name == "chkChannel") {
        if (code == BN_CLICKED) form_.channelClicked(i);
        if (code == BN_SETFOCUS) form_.channelFocused(i);
    } else if (spec.name == "txtName") {
        if (code == EN_CHANGE) form_.nameEdited(i, windowTextOf(hwnd));
        if (code == EN_SETFOCUS) form_.nameFocused(i);
        if (code == EN_KILLFOCUS) form_.nameBlurred(i);
    } else if (spec.name == "chkBlink" && code == BN_CLICKED) {
        form_.blinkClicked(i, form_.blink.group1.member[i] != 1);
    } else if (spec.name == "chkBlink1" && code == BN_CLICKED) {
        form_.blink1Clicked(i, form_.blink.group2.member[i] != 1);
    } else if (spec.name == "txtPort" && code == EN_CHANGE) {
        form_.portEdited(windowTextOf(hwnd));
    } else if (spec.name == "txtOutput" && code == EN_CHANGE) {
        form_.outputEdited(windowTextOf(hwnd));
    } else if ((spec.name == "txtPort" || spec.name == "txtOutput") && code == EN_KILLFOCUS) {
        showTextStart(hwnd);
    } else if (code == BN_CLICKED) {
        if (spec.name == "cmdAllOn") form_.allOnClicked();
        if (spec.name == "cmdAllOff") form_.allOffClicked();
        if (spec.name == "cmdSetDefault") form_.setDefaultClicked();
        if (spec.name == "cmdChangeSymbol") form_.changeSymbolClicked();
        if (spec.name == "cmdDeleteSymbol") form_.deleteSymbolClicked();
    }
}

void FormInputWindows::scrolled(const ControlSpec& spec, int position) {
    if (form_.ended()) return;
    if (spec.name == "sldSpeed") form_.speedScrolled(position);
    if (spec.name == "sldSpeed1") form_.speed1Scrolled(position);
}

void FormInputWindows::minimized() {
    form_.resized(WindowState::Minimized);
}

void FormInputWindows::closed() {
    form_.unload();
}

void FormInputWindows::backgroundClicked() {
    form_.backgroundClicked();
}

void FormInputWindows::trayCallback(std::uint32_t mouseMessage) {
    form_.trayCallback(mouseMessage);
}

void FormInputWindows::menuChosen(std::size_t item) {
    form_.trayMenuChosen(item);
}

void FormInputWindows::hookMessage(std::uint32_t message, std::uintptr_t wParam) {
    // The hook sits on the window the model configured it for.
    if (form_.msgSubcls.target != reinterpret_cast<std::uintptr_t>(window_.main())) return;
    form_.hookMessage(message, wParam);
}

void FormInputWindows::reselect(int nameIndex) {
    applyNameSelection(form_, window_, nameIndex);
}

}  // namespace kw
