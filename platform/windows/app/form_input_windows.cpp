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
    const ControlId id = spec.id;
    const int i = spec.index;
    HWND hwnd = window_.control(id, i);
    switch (code) {
        case BN_CLICKED:
            form_.clicked(id, i);
            break;
        case BN_SETFOCUS:
        case EN_SETFOCUS:
            form_.focused(id, i);
            break;
        case EN_CHANGE:
            form_.edited(id, i, windowTextOf(hwnd));
            break;
        case EN_KILLFOCUS:
            // A name field shows the selection the model leaves it; the others their start.
            if (!form_.blurred(id, i)) showTextStart(hwnd);
            break;
        default:
            break;
    }
}

void FormInputWindows::scrolled(const ControlSpec& spec, int position) {
    if (form_.ended()) return;
    form_.scrolled(spec.id, position);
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
