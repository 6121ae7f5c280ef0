#include "platform/windows/app/form_bindings_windows.hpp"

#include <windows.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "main/ui/names.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/app/pictures_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

std::wstring wideTextOf(HWND hwnd) {
    const int n = GetWindowTextLengthW(hwnd);
    // The length leaves out the terminating null, which the call writes too; the extra place is
    // cut off again below.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(hwnd, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// Applies the present value at once, since an observer hears only of later changes. The function
// is copied into the observer, so state that both runs need must be shared between the copies.
template <typename T, typename Apply>
void mirror(Value<T>& value, Apply apply) {
    apply(value.get());
    value.observe(apply);
}

// Set only when the model's text differs from what the control shows, so that the user's caret
// stays where it is after an edit the model takes as typed.
void bindText(MainWindowWindows& window, Value<std::string>& value, HWND edit) {
    mirror(value, [&window, edit](const std::string& text) {
        const std::wstring wanted = wideFromUtf8(text);
        if (wideTextOf(edit) == wanted) return;
        // The edit control sends EN_CHANGE before SetWindowTextW returns, so the guard has to be
        // alive around the call.
        MainWindowWindows::Quiet quiet(window);
        SetWindowTextW(edit, wanted.c_str());
        if (GetFocus() != edit) showTextStart(edit);
    });
}

void setStyleBit(HWND hwnd, int which, LONG_PTR bit, bool on) {
    const LONG_PTR style = GetWindowLongPtrW(hwnd, which);
    const LONG_PTR wanted = on ? (style | bit) : (style & ~bit);
    // An unchanged style ends here and spares the control a needless repaint.
    if (wanted == style) return;
    SetWindowLongPtrW(hwnd, which, wanted);
    // Windows caches frame data, so a changed border shows only after SWP_FRAMECHANGED; the zero
    // position and size are ignored because of the other flags.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void bindCheck(Value<int>& state, HWND button) {
    mirror(state, [button](int v) {
        SendMessageW(button, BM_SETCHECK, v == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
    });
}

void bindFace(MainWindowWindows& window, ButtonFace& face, HWND button) {
    mirror(face.caption, [&window, button](const std::string& c) {
        MainWindowWindows::Quiet quiet(window);
        SetWindowTextW(button, wideFromUtf8(c).c_str());
    });
    // The button owns the icon it shows; a new picture replaces it, and so does the picture
    // made anew at the size of the button at another density.
    auto shown = std::make_shared<HICON>(nullptr);
    const auto show = [&window, button, shown](const PictureRef& picture) {
        RECT r;
        GetClientRect(button, &r);
        const int margin = window.pixels(120);
        HICON icon =
            buttonIconOf(picture, r.right - margin, r.bottom - margin, window.dotsPerInch());
        setStyleBit(button, GWL_STYLE, BS_ICON, icon != nullptr);
        SendMessageW(button, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
        if (*shown) DestroyIcon(*shown);
        *shown = icon;
        InvalidateRect(button, nullptr, TRUE);
    };
    mirror(face.picture, show);
    window.onDensityChange([&face, show] { show(face.picture.get()); });
}

void bindName(MainForm& form, MainWindowWindows& window, NameField& field, int i, HWND edit) {
    mirror(field.readOnly, [edit](bool ro) { SendMessageW(edit, EM_SETREADONLY, ro, 0); });
    mirror(field.border, [edit](Border b) {
        setStyleBit(edit, GWL_EXSTYLE, WS_EX_CLIENTEDGE, b != Border::None);
    });
    mirror(field.backColor, [&window, edit](std::uint32_t c) { window.setBackColor(edit, c); });
    mirror(field.selStart, [&form, &window, i](int) { applyNameSelection(form, window, i); });
    mirror(field.selLength, [&form, &window, i](int) { applyNameSelection(form, window, i); });
}

void bindSlider(Slider& speed, HWND bar) {
    const SliderSettings& s = speed.settings();
    SendMessageW(bar, TBM_SETRANGEMIN, FALSE, s.lowest);
    SendMessageW(bar, TBM_SETRANGEMAX, FALSE, s.highest);
    SendMessageW(bar, TBM_SETLINESIZE, 0, s.smallStep);
    SendMessageW(bar, TBM_SETPAGESIZE, 0, s.largeStep);
    // Ticks count from the lowest position: 10, 5010, ... as the table's spacing gives them.
    SendMessageW(bar, TBM_SETTICFREQ, static_cast<WPARAM>(s.tickEvery), 0);
    // Follows the range messages because a trackbar forces the position into its current range: in
    // the default range of 0 to 100, a position of 5010 would end at 100.
    SendMessageW(bar, TBM_SETPOS, TRUE, speed.position());
    // TBM_SETPOS notifies nobody, so the model's own change is never taken for a scroll.
    speed.observe([bar](std::int32_t v) { SendMessageW(bar, TBM_SETPOS, TRUE, v); });
}

// One control of the table in its control. Its input comes back by the id through
// FormInputWindows.
void bindControl(MainForm& form, MainWindowWindows& window, const ControlBinding& b, HWND hwnd) {
    if (b.check) bindCheck(*b.check, hwnd);
    if (b.face) bindFace(window, *b.face, hwnd);
    if (b.text) bindText(window, *b.text, hwnd);
    if (b.name) bindName(form, window, *b.name, b.spec.index, hwnd);
    if (b.slider) bindSlider(*b.slider, hwnd);
}

// Nothing is applied at binding: the main window is created without WS_VISIBLE and stays hidden
// until the model reports a change.
void bindWindow(MainForm& form, MainWindowWindows& window) {
    HWND main = window.main();
    form.visible.observe([main](bool visible) {
        if (!visible) {
            ShowWindow(main, SW_HIDE);
            return;
        }
        // A window hidden while minimised comes back in normal state.
        ShowWindow(main, IsIconic(main) ? SW_RESTORE : SW_SHOW);
    });
    form.windowState.observe([main](WindowState state) {
        // On a hidden window the state waits for the next showing, which restores it.
        if (!IsWindowVisible(main)) return;
        // A window already in the wanted state is left alone, so a state that merely follows the
        // window's own change triggers no second one.
        if (state == WindowState::Minimized && !IsIconic(main)) ShowWindow(main, SW_MINIMIZE);
        if (state == WindowState::Normal && IsIconic(main)) ShowWindow(main, SW_RESTORE);
    });
    form.onActivate = [main] { SetForegroundWindow(main); };
}

}  // namespace

std::string windowTextOf(void* hwnd) {
    return utf8FromWide(wideTextOf(static_cast<HWND>(hwnd)));
}

void showTextStart(void* edit) {
    HWND hwnd = static_cast<HWND>(edit);
    SendMessageW(hwnd, EM_SETSEL, 0, 0);
    SendMessageW(hwnd, EM_SCROLLCARET, 0, 0);
}

void applyNameSelection(MainForm& form, MainWindowWindows& window, int index) {
    HWND edit = window.control(ControlId::txtName, index);
    const NameField* field = form.nameFieldOf(ControlId::txtName, index);
    if (!edit || !field) return;
    const std::wstring shown = wideTextOf(edit);
    if (field->selLength.get() <= 0) {
        showTextStart(edit);
        return;
    }
    // An edit control counts UTF-16 units, as wchar_t are on Windows.
    const std::u16string text(shown.begin(), shown.end());
    const int start = utf16Offset(text, field->selStart);
    const int end = utf16Offset(text, field->selStart + field->selLength);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(start), end);
}

std::vector<const ControlSpec*> bindFormWindows(MainForm& form, MainWindowWindows& window) {
    auto unbound = bindControls(form, [&form, &window](const ControlBinding& b) {
        HWND hwnd = window.control(b.spec.id, b.spec.index);
        if (hwnd) bindControl(form, window, b, hwnd);
        return hwnd != nullptr;
    });
    bindWindow(form, window);
    return unbound;
}

}  // namespace kw
