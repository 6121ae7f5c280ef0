// Every control of the table bound in the Win32 window: each one that takes input has a control,
// a binding, and its notifications reach the model's value of its own id and index. Runs under
// Wine; the verdict is the last line of the output ("passed" or "FAILED").
#include <windows.h>

#include <commctrl.h>

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "main/app/main_form.hpp"
#include "main/ui/layout.hpp"
#include "platform/sim/sim_port.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/virtual_clock.hpp"
#include "platform/windows/app/form_bindings_windows.hpp"
#include "platform/windows/app/form_input_windows.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/app/pictures_windows.hpp"
#include "platform/windows/app/tray_windows.hpp"

namespace {

int failures = 0;

void fail(const std::string& what) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

std::string nameOf(const kw::ControlSpec& spec) {
    std::string n(spec.name);
    if (spec.index >= 0) n.append("(").append(std::to_string(spec.index)).append(")");
    return n;
}

// No file: every setting reads as missing, and nothing is written.
struct NoProfile : kw::ProfileStore {
    std::size_t readString(const std::string&, const std::string&, const std::string&, std::size_t,
                           std::string& out) override {
        out.clear();
        return 0;
    }
    void writeString(const std::string&, const std::string&, const std::string&,
                     const std::string&) override {}
};

// What the model shows in each control of the table that shows a value, by the control's name.
std::map<std::string, std::string> shownBy(kw::MainForm& form) {
    std::map<std::string, std::string> shown;
    for (const kw::ControlSpec& c : kw::mainWindowControls()) {
        if (const kw::Value<int>* v = form.checkOf(c.id, c.index))
            shown[nameOf(c)] = std::to_string(v->get());
        if (const kw::Value<std::string>* v = form.textOf(c.id, c.index))
            shown[nameOf(c)] = v->get();
        if (const kw::Slider* v = form.sliderOf(c.id))
            shown[nameOf(c)] = std::to_string(v->position());
    }
    return shown;
}

// What the controls show, by the same names: each should show its own control's value.
std::map<std::string, std::string> controlsOf(kw::MainWindowWindows& window) {
    std::map<std::string, std::string> shown;
    for (const kw::ControlSpec& c : kw::mainWindowControls()) {
        HWND hwnd = window.control(c.id, c.index);
        if (c.kind == kw::ControlKind::ToggleButton || c.kind == kw::ControlKind::CheckBox)
            shown[nameOf(c)] =
                std::to_string(SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        if (c.kind == kw::ControlKind::TextField) shown[nameOf(c)] = kw::windowTextOf(hwnd);
        if (c.kind == kw::ControlKind::Slider)
            shown[nameOf(c)] = std::to_string(SendMessageW(hwnd, TBM_GETPOS, 0, 0));
    }
    return shown;
}

// The side of the icon a button shows, 0 for none.
int iconSideOf(HWND button) {
    HICON icon = reinterpret_cast<HICON>(SendMessageW(button, BM_GETIMAGE, IMAGE_ICON, 0));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return 0;
    BITMAP bm{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return bm.bmWidth;
}

// The new density as the system sends it, the window's place kept.
void changeDensity(HWND main, int dpi) {
    RECT r;
    GetWindowRect(main, &r);
    const auto d = static_cast<WORD>(dpi);
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(d, d), reinterpret_cast<LPARAM>(&r));
}

void notify(HWND main, HWND control, WORD code) {
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

}  // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    kw::sim::VirtualClock clock;
    kw::sim::SimPort port{&clock};
    NoProfile profile;
    kw::sim::SimProcess process;
    kw::sim::SimInstance instance;
    kw::sim::SimShell shell;
    kw::sim::SimPictures pictures;
    kw::sim::SimDialog dialog;
    kw::sim::SimReport report;
    kw::TrayWindowWindows owner(GetModuleHandleW(nullptr));
    kw::MainWindowWindows window(GetModuleHandleW(nullptr), owner);
    kw::MainForm form({port, clock, profile, process, instance, shell, pictures, dialog, report},
                      kw::MainEnvironment{{"C:\\", "Kanalwerk", "NOHIDE"}, kw::kWindowsNaming, {}});

    // A control the table gains without a binding here is named, not passed over.
    for (const kw::ControlSpec* c : kw::bindFormWindows(form, window))
        fail(nameOf(*c) + " is not bound");
    kw::FormInputWindows input(form, window);

    // The notifications of each control change the model's value for that control and no other,
    // and every control shows its own value after it: a binding that reached a neighbour's
    // value fails with the control's name.
    int driven = 0;
    for (const kw::ControlSpec& c : kw::mainWindowControls()) {
        HWND hwnd = window.control(c.id, c.index);
        if (!kw::takesFocus(c.kind)) continue;
        if (!hwnd) {
            fail(nameOf(c) + " has no control");
            continue;
        }
        if (c.kind == kw::ControlKind::PushButton) continue;
        const std::string name = nameOf(c);
        auto expected = shownBy(form);
        switch (c.kind) {
            case kw::ControlKind::ToggleButton:
            case kw::ControlKind::CheckBox:
                notify(window.main(), hwnd, BN_CLICKED);
                expected[name] = "1";
                break;
            case kw::ControlKind::TextField:
                notify(window.main(), hwnd, EN_SETFOCUS);
                SetWindowTextW(hwnd, L"5");  // the edit control notifies EN_CHANGE itself
                notify(window.main(), hwnd, EN_KILLFOCUS);
                expected[name] = "5";
                break;
            case kw::ControlKind::Slider: {
                const int highest = form.sliderOf(c.id)->settings().highest;
                SendMessageW(hwnd, TBM_SETPOS, TRUE, highest);
                SendMessageW(window.main(), WM_HSCROLL, SB_ENDSCROLL,
                             reinterpret_cast<LPARAM>(hwnd));
                expected[name] = std::to_string(highest);
                break;
            }
            default:
                break;
        }
        auto shown = shownBy(form);
        // The output follows the channels: the one change beside the control's own.
        if (c.id == kw::ControlId::chkChannel) shown["txtOutput"] = expected["txtOutput"];
        if (!shown.count(name)) fail(name + " shows no value of the model");
        for (const auto& [control, value] : expected)
            if (shown[control] != value)
                fail(name + ": " + control + " shows \"" + shown[control] + "\", not \"" + value +
                     "\"");
        const auto model = shownBy(form);
        for (const auto& [control, value] : controlsOf(window))
            if (model.at(control) != value)
                fail(name + ": " + control + " shows \"" + value + "\", its value is \"" +
                     model.at(control) + "\"");
        ++driven;
    }
    if (driven != 8 * 4 + 4) fail("drove " + std::to_string(driven) + " controls");

    // A symbol follows its button to a screen of another density: made anew for the button's
    // size there, half as large again from 96 to 144 dpi, and as before on the way back.
    {
        kw::PicturesWindows real;
        HWND button = window.control(kw::ControlId::chkChannel, 0);
        form.faceOf(kw::ControlId::chkChannel, 0)->picture.set(real.placeholder());
        const int dpi = static_cast<int>(window.dotsPerInch());
        const int other = dpi == 144 ? 96 : 144;
        std::vector<int> sides;
        for (int at : {dpi, other, dpi}) {
            if (at != static_cast<int>(window.dotsPerInch())) changeDensity(window.main(), at);
            RECT inside;
            GetClientRect(button, &inside);
            const int side = iconSideOf(button);
            if (side <= 0 || side > inside.right || side > inside.bottom)
                fail("at " + std::to_string(at) + " dpi the symbol is " + std::to_string(side) +
                     " pixels on a button of " + std::to_string(inside.right) + "x" +
                     std::to_string(inside.bottom));
            sides.push_back(side);
        }
        const double factor = static_cast<double>(other) / dpi;
        if (std::abs(sides[1] - sides[0] * factor) > 1 || sides[2] != sides[0])
            fail("the symbol's side " + std::to_string(sides[0]) + " at " + std::to_string(dpi) +
                 " dpi, " + std::to_string(sides[1]) + " at " + std::to_string(other) + ", " +
                 std::to_string(sides[2]) + " back at " + std::to_string(dpi));
        std::printf("the symbol %d, %d and %d pixels\n", sides[0], sides[1], sides[2]);
    }
    std::printf("%d controls driven: %s\n", driven, failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
