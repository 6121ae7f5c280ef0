// Kanalwerk's window in plain Win32, built from the core's control table: a fixed frame, the
// controls at their twips converted at the density of the screen it is on (laid out anew when
// that changes), the Tab order of the table, owned by the hidden window that receives the tray
// icon's callbacks (off the task bar).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "main/ui/layout.hpp"
#include "platform/windows/message_loop_windows.hpp"

namespace kw {

// What the window hands on: everything the user or the system did. The front end's one file
// that talks to the model implements it.
class WindowEvents {
public:
    virtual void command(const ControlSpec& spec, int code) = 0;  // WM_COMMAND of a control
    virtual void scrolled(const ControlSpec& spec, int position) = 0;
    virtual void minimized() = 0;
    virtual void closed() = 0;
    virtual void backgroundClicked() = 0;
    virtual void trayCallback(std::uint32_t mouseMessage) = 0;
    virtual void menuChosen(std::size_t item) = 0;
    // A message reaching the main window through its subclassing, hidden or not.
    virtual void hookMessage(std::uint32_t message, std::uintptr_t wParam) = 0;
    // The first activation with no control focused yet, and re-applying a name's selection
    // after the click that focused it.
    virtual void reselect(int nameIndex) = 0;

protected:
    ~WindowEvents() = default;
};

inline constexpr const char* kMainWindowClass = "Kanalwerk";

// The ways the program's windows are ended from outside, each saved as a close saves: a close
// sent, the session's end (log-off, shut-down; wParam FALSE means it goes on) and a tear-down
// without a close (the owner destroyed, the desktop gone), while the window still exists.
bool endsTheProgram(UINT message, WPARAM wParam);

class TrayWindowWindows;

class MainWindowWindows {
public:
    // Owned by the tray's window, which is made first. dotsPerInch 0: the screen's.
    MainWindowWindows(HINSTANCE instance, TrayWindowWindows& owner, double dotsPerInch = 0);
    ~MainWindowWindows();
    MainWindowWindows(const MainWindowWindows&) = delete;
    MainWindowWindows& operator=(const MainWindowWindows&) = delete;

    // The owner's events too: the tray's callbacks, its menu and its end.
    void setEvents(WindowEvents* events);
    // The blink timers keep ticking while a menu is open or the window is moved.
    void setTimers(TimerWindows* timers);
    // From now on every message reaching the main window also goes to the events' hook.
    void subclass();

    HWND main() const { return main_; }
    HWND tray() const;
    HICON icon() const { return iconLarge_; }
    HICON smallIcon() const { return iconSmall_; }
    // The icon with a mark, for the tray while the relays are not switched; null if it could not
    // be made (the tray then keeps the plain icon).
    HICON markedIcon() const { return iconMarked_; }
    double dotsPerInch() const { return dpi_; }
    HWND control(ControlId id, int index = -1) const;
    const ControlSpec* specOf(HWND control) const;
    int pixels(int twips) const { return twipsToPixels(twips, dpi_); }
    // Called after the window moved to a screen of another density and laid itself out anew
    // there: what is sized for the density (a button's picture) follows.
    void onDensityChange(std::function<void()> observer);

    // The model sets a control's text or state: the notifications it causes are not input.
    class Quiet {
    public:
        explicit Quiet(MainWindowWindows& w) : w_(w) { ++w_.quiet_; }
        ~Quiet() { --w_.quiet_; }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        MainWindowWindows& w_;
    };
    bool quiet() const { return quiet_ > 0; }

    // The background of a text field, as the model's colour (a system colour or 0x00BBGGRR).
    void setBackColor(HWND control, std::uint32_t color);

private:
    // The window a message is for, once it is made; null before.
    static MainWindowWindows* of(HWND hwnd);
    static LRESULT CALLBACK mainProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK hookProc(HWND, UINT, WPARAM, LPARAM);
    LRESULT onMain(UINT message, WPARAM wParam, LPARAM lParam);

    // At `at` (its top-left corner), with the client area the table needs at the density.
    void placeFrame(POINT at);
    void changeDensity(double dotsPerInch, const RECT& suggested);
    void createControls(HINSTANCE instance);
    HWND create(const ControlSpec& spec, HINSTANCE instance, int id);
    void fitFont();
    void orderFocus();
    void paintLines(HDC dc);
    void enterModal();
    void leaveModal();
    HBRUSH brushFor(HWND control, HDC dc);

    TrayWindowWindows& owner_;
    HWND main_ = nullptr;
    HWND toolTip_ = nullptr;
    HICON iconLarge_ = nullptr;
    HICON iconSmall_ = nullptr;
    HICON iconMarked_ = nullptr;
    HICON densityIcons_[2] = {nullptr, nullptr};  // the title bar's, small and large, once moved
    HFONT font_ = nullptr;
    HFONT nameFont_ = nullptr;
    double dpi_ = 96;
    WindowEvents* events_ = nullptr;
    TimerWindows* timers_ = nullptr;
    std::vector<std::unique_ptr<ModalTicks>> modal_;
    int quiet_ = 0;
    LONG_PTR previousProc_ = 0;
    HWND lastFocus_ = nullptr;
    bool backgroundPressed_ = false;
    std::map<std::pair<ControlId, int>, HWND> controls_;
    std::map<HWND, const ControlSpec*> specs_;
    std::map<HWND, std::pair<COLORREF, HBRUSH>> colors_;
    std::vector<std::function<void()>> densityObservers_;
};

// The model's colour as Windows draws it.
COLORREF colorRefOf(std::uint32_t color);

}  // namespace kw
