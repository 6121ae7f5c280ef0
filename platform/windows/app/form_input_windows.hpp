// Everything the user or the system does in the window, handed to the form model. The one place
// where the Windows front end talks to the model's inputs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "main/app/main_form.hpp"
#include "platform/windows/app/main_window_windows.hpp"

namespace kw {

class FormInputWindows final : public WindowEvents {
public:
    FormInputWindows(MainForm& form, MainWindowWindows& window);

    // Runs the model's start-up. Hook messages that arrive meanwhile (a send from another
    // thread is delivered while the start-up waits on one of its own) are handled after it.
    void load();

    void command(const ControlSpec& spec, int code) override;
    void scrolled(const ControlSpec& spec, int position) override;
    void minimized() override;
    void closed() override;
    void backgroundClicked() override;
    void trayCallback(std::uint32_t mouseMessage) override;
    void menuChosen(std::size_t item) override;
    void hookMessage(std::uint32_t message, std::uintptr_t wParam) override;
    void reselect(int nameIndex) override;

private:
    MainForm& form_;
    MainWindowWindows& window_;
};

}  // namespace kw
