#include "platform/windows/app/main_window_windows.hpp"

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "main/ui/caption_font.hpp"
#include "main/ui/names.hpp"
#include "platform/windows/app/tray_windows.hpp"
#include "platform/windows/text_windows.hpp"
#include "platform/windows/window_proc_windows.hpp"

namespace kw {
namespace {

constexpr UINT kMinimizedMessage = WM_APP + 1;
constexpr UINT kReselectMessage = WM_APP + 2;
constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which dialog keys send
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

double screenDensity() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// Windows 10 (1607) and later only; the program starts on Windows 7 too.
template <typename Function>
Function fromUser32(const char* name) {
    HMODULE user = GetModuleHandleW(L"user32.dll");
    FARPROC found = user ? GetProcAddress(user, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

// The density of the screen the window is on; the system's where Windows knows one only.
double densityOf(HWND hwnd) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto forWindow = fromUser32<GetDpiForWindowFunction>("GetDpiForWindow");
    const UINT dpi = forWindow ? forWindow(hwnd) : 0;
    return dpi > 0 ? dpi : screenDensity();
}

// The window's outer size around a client area of the table's size, with the frame and title bar
// at that density (before Windows 10 the system's frame, which is what such a Windows draws).
SIZE frameAt(double dpi) {
    using AdjustFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = fromUser32<AdjustFunction>("AdjustWindowRectExForDpi");
    RECT frame{0, 0, twipsToPixels(kMainWindow.clientWidth, dpi),
               twipsToPixels(kMainWindow.clientHeight, dpi)};
    if (!adjustForDpi || !adjustForDpi(&frame, kWindowStyle, FALSE, 0, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// Centred in the work area of the screen that holds `onScreenOf` (the primary one for null).
POINT centredAt(SIZE size, HWND onScreenOf) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (onScreenOf &&
        GetMonitorInfoW(MonitorFromWindow(onScreenOf, MONITOR_DEFAULTTOPRIMARY), &monitor))
        work = monitor.rcWork;
    else
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return {work.left + (work.right - work.left - size.cx) / 2,
            work.top + (work.bottom - work.top - size.cy) / 2};
}

std::wstring wide(std::string_view s) {
    return wideFromUtf8(s);
}

}  // namespace

COLORREF colorRefOf(std::uint32_t color) {
    if (color == kColorButtonFace) return GetSysColor(COLOR_BTNFACE);
    if (color == kColorWindow) return GetSysColor(COLOR_WINDOW);
    // System colours are 0x800000nn; anything else is 0x00BBGGRR, as COLORREF is.
    if (color & 0x80000000u) return GetSysColor(static_cast<int>(color & 0xFFu));
    return static_cast<COLORREF>(color & 0x00FFFFFFu);
}

namespace {

// A red disc with a white bar across in the lower right corner: seen at tray size, and unlike
// anything of the icon itself. Built as a 32-bit picture with alpha from the icon's own pixels.
HICON iconWithMark(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return nullptr;
    HICON marked = nullptr;
    BITMAP bm{};
    if (info.hbmColor && GetObjectA(info.hbmColor, sizeof bm, &bm) == sizeof bm) {
        const int w = bm.bmWidth;
        const int h = bm.bmHeight;
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;  // top-down
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        const auto count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        std::vector<std::uint32_t> color(count);
        std::vector<std::uint32_t> mask(count);
        HDC screen = GetDC(nullptr);
        const auto rows = static_cast<UINT>(h);
        const bool read =
            GetDIBits(screen, info.hbmColor, 0, rows, color.data(), &bi, DIB_RGB_COLORS) == h &&
            GetDIBits(screen, info.hbmMask, 0, rows, mask.data(), &bi, DIB_RGB_COLORS) == h;
        if (read) {
            const bool alpha = std::any_of(color.begin(), color.end(),
                                           [](std::uint32_t p) { return (p >> 24) != 0; });
            // Without alpha of its own, the mask says what shows (white: transparent).
            if (!alpha)
                for (std::size_t i = 0; i < count; ++i)
                    color[i] =
                        (color[i] & 0xFFFFFFu) | ((mask[i] & 0xFFFFFFu) != 0 ? 0u : 0xFF000000u);
            const double r = w * 0.3;
            const double cx = w - r;
            const double cy = h - r;
            const double ring = std::max(1.0, w / 16.0);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double dx = x + 0.5 - cx;
                    const double dy = y + 0.5 - cy;
                    const double d = std::sqrt(dx * dx + dy * dy);
                    if (d > r) continue;
                    const bool bar = std::abs(dy) <= r * 0.22 && std::abs(dx) <= r * 0.6;
                    const std::uint32_t white = 0xFFFFFFFFu;
                    color[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                          static_cast<std::size_t>(x)] = d > r - ring || bar ? white : 0xFFD01010u;
                }
            void* bits = nullptr;
            HBITMAP picture = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            // All zero: the alpha alone decides what shows.
            std::vector<BYTE> none(static_cast<std::size_t>((w + 15) / 16 * 2) * rows, 0);
            HBITMAP opaque = CreateBitmap(w, h, 1, 1, none.data());
            if (picture && bits && opaque) {
                std::copy(color.begin(), color.end(), static_cast<std::uint32_t*>(bits));
                ICONINFO made{};
                made.fIcon = TRUE;
                made.hbmMask = opaque;
                made.hbmColor = picture;
                marked = CreateIconIndirect(&made);
            }
            if (picture) DeleteObject(picture);
            if (opaque) DeleteObject(opaque);
        }
        ReleaseDC(nullptr, screen);
    }
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return marked;
}

}  // namespace

MainWindowWindows::MainWindowWindows(HINSTANCE instance, TrayWindowWindows& owner,
                                     double dotsPerInch)
    : owner_(owner), dpi_(dotsPerInch > 0 ? dotsPerInch : screenDensity()) {
    iconLarge_ =
        static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    iconSmall_ = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));

    iconMarked_ = iconWithMark(iconLarge_);

    WNDCLASSEXA mainClass{};
    mainClass.cbSize = sizeof mainClass;
    mainClass.lpfnWndProc = mainProc;
    mainClass.hInstance = instance;
    mainClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    mainClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    mainClass.lpszClassName = kMainWindowClass;
    mainClass.hIcon = iconLarge_;
    mainClass.hIconSm = iconSmall_;
    RegisterClassExA(&mainClass);

    const SIZE size = frameAt(dpi_);
    const POINT at = centredAt(size, nullptr);
    const std::string caption(kMainWindow.caption);
    main_ = CreateWindowExA(0, kMainWindowClass, caption.c_str(), kWindowStyle, at.x, at.y, size.cx,
                            size.cy, owner_.hwnd(), nullptr, instance, nullptr);
    // From here on its messages are the window's: those of its creation had the default.
    SetWindowLongPtrW(main_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The screen it opened on may have a density other than the system's, and no change is
    // announced for a window that starts there.
    if (dotsPerInch <= 0) dpi_ = densityOf(main_);
    placeFrame(at);
    RECT placed;
    GetWindowRect(main_, &placed);
    const POINT centre = centredAt({placed.right - placed.left, placed.bottom - placed.top}, main_);
    if (centre.x != placed.left || centre.y != placed.top)
        SetWindowPos(main_, nullptr, centre.x, centre.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    createControls(instance);
    fitFont();
    orderFocus();
}

MainWindowWindows::~MainWindowWindows() {
    for (auto& [hwnd, c] : colors_)
        DeleteObject(c.second);
    if (font_) DeleteObject(font_);
    if (nameFont_) DeleteObject(nameFont_);
    if (iconMarked_) DestroyIcon(iconMarked_);
    for (HICON icon : densityIcons_)
        if (icon) DestroyIcon(icon);
    if (IsWindow(main_)) SetWindowLongPtrW(main_, GWLP_USERDATA, 0);
}

void MainWindowWindows::setEvents(WindowEvents* events) {
    events_ = events;
    owner_.setEvents(events);
}

void MainWindowWindows::setTimers(TimerWindows* timers) {
    timers_ = timers;
    owner_.setTimers(timers);
}

HWND MainWindowWindows::tray() const {
    return owner_.hwnd();
}

void MainWindowWindows::enterModal() {
    modal_.push_back(std::make_unique<ModalTicks>(timers_));
}

void MainWindowWindows::leaveModal() {
    if (!modal_.empty()) modal_.pop_back();
}

void MainWindowWindows::subclass() {
    previousProc_ = exchangeWindowProc(main_, reinterpret_cast<LONG_PTR>(&hookProc));
}

HWND MainWindowWindows::control(ControlId id, int index) const {
    const auto it = controls_.find({id, index});
    return it == controls_.end() ? nullptr : it->second;
}

const ControlSpec* MainWindowWindows::specOf(HWND hwnd) const {
    const auto it = specs_.find(hwnd);
    return it == specs_.end() ? nullptr : it->second;
}

void MainWindowWindows::createControls(HINSTANCE instance) {
    int id = kFirstControlId;
    for (const ControlSpec& spec : mainWindowControls()) {
        HWND hwnd = create(spec, instance, id++);
        if (!hwnd) continue;
        controls_[{spec.id, spec.index}] = hwnd;
        specs_[hwnd] = &spec;
    }
    if (HWND tipped = control(ControlId::txtName, kNameToolTipIndex)) {
        toolTip_ =
            CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0,
                            0, 0, main_, nullptr, instance, nullptr);
        static std::wstring tip = wide(kNamePlaceholder);
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        info.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        info.hwnd = main_;
        info.uId = reinterpret_cast<UINT_PTR>(tipped);
        info.lpszText = tip.data();
        SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
    }
}

void MainWindowWindows::onDensityChange(std::function<void()> observer) {
    densityObservers_.push_back(std::move(observer));
}

void MainWindowWindows::placeFrame(POINT at) {
    const SIZE size = frameAt(dpi_);
    SetWindowPos(main_, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    // The frame drawn may not be the one computed for the density (Wine draws the system's):
    // the client area measured decides.
    RECT client;
    GetClientRect(main_, &client);
    const int wider = pixels(kMainWindow.clientWidth) - client.right;
    const int higher = pixels(kMainWindow.clientHeight) - client.bottom;
    if (wider != 0 || higher != 0)
        SetWindowPos(main_, nullptr, 0, 0, size.cx + wider, size.cy + higher,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindowWindows::changeDensity(double dotsPerInch, const RECT& suggested) {
    dpi_ = dotsPerInch;
    for (const auto& [hwnd, spec] : specs_)
        SetWindowPos(hwnd, nullptr, pixels(spec->left), pixels(spec->top), pixels(spec->width),
                     pixels(spec->height), SWP_NOZORDER | SWP_NOACTIVATE);
    fitFont();
    // The title bar's icons at their size there; the class's are the system density's.
    auto* instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(main_, GWLP_HINSTANCE));
    for (auto [which, side] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
        const int pixelsThere = unitsToPixels(side, 96, dpi_);
        HICON icon = static_cast<HICON>(
            LoadImageA(instance, MAKEINTRESOURCEA(1), IMAGE_ICON, pixelsThere, pixelsThere, 0));
        if (!icon) continue;
        SendMessageW(main_, WM_SETICON, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(icon));
        HICON& held = densityIcons_[which == ICON_SMALL ? 0 : 1];
        if (held) DestroyIcon(held);
        held = icon;
    }
    // Where the system suggests, at the size the table needs: the suggestion is the old frame
    // scaled, and its rounding may take a pixel off the lowest controls.
    placeFrame({suggested.left, suggested.top});
    InvalidateRect(main_, nullptr, TRUE);
    for (const auto& observer : densityObservers_)
        observer();
}

HWND MainWindowWindows::create(const ControlSpec& spec, HINSTANCE instance, int id) {
    const wchar_t* cls = nullptr;
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (spec.kind) {
        case ControlKind::ToggleButton:
            // Not an automatic check box: only the model switches it.
            cls = WC_BUTTONW;
            style |= BS_CHECKBOX | BS_PUSHLIKE | BS_NOTIFY | BS_CENTER | BS_VCENTER;
            break;
        case ControlKind::TextField:
            cls = WC_EDITW;
            style |= ES_AUTOHSCROLL;
            if (isNameField(spec)) break;
            style |= ES_CENTER;
            exStyle |= WS_EX_CLIENTEDGE;
            break;
        case ControlKind::CheckBox:
            cls = WC_BUTTONW;
            style |= BS_CHECKBOX;
            break;
        case ControlKind::PushButton:
            cls = WC_BUTTONW;
            style |= BS_PUSHBUTTON;
            break;
        case ControlKind::Label:
            // Labels take their own clicks: they are not the window's background.
            cls = WC_STATICW;
            style |= SS_LEFT | SS_NOTIFY;
            break;
        case ControlKind::Slider:
            cls = TRACKBAR_CLASSW;
            style |= TBS_HORZ | TBS_AUTOTICKS | TBS_BOTTOM;
            break;
        case ControlKind::Line:
        case ControlKind::PictureBox:
            return nullptr;
    }
    // Every control its own group: the arrow keys stay with the control that has the focus.
    if (takesFocus(spec.kind)) style |= WS_TABSTOP | WS_GROUP;
    return CreateWindowExW(exStyle, cls, wide(spec.caption).c_str(), style, pixels(spec.left),
                           pixels(spec.top), pixels(spec.width), pixels(spec.height), main_,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

namespace {

// The room a control takes around its caption, at the window's density: the check box's box
// and gap, a button's or a text field's edges and margins.
PixelSize frameOf(ControlKind kind, double dpi) {
    const auto scale = [dpi](int pixelsAt96) { return unitsToPixels(pixelsAt96, 96, dpi); };
    switch (kind) {
        case ControlKind::CheckBox:
            return {scale(18), 0};
        case ControlKind::ToggleButton:
        case ControlKind::PushButton:
        case ControlKind::TextField:
            return {scale(8), scale(2)};
        default:
            return {0, 0};
    }
}

// The system's font at a character height: a negative height is matched against the character
// cell less its internal leading, as a point size is.
HFONT fontOf(LOGFONTW font, int pixels) {
    font.lfHeight = -pixels;
    return CreateFontIndirectW(&font);
}

}  // namespace

bool endsTheProgram(UINT message, WPARAM wParam) {
    return message == WM_CLOSE || message == WM_DESTROY || (message == WM_ENDSESSION && wParam);
}

void MainWindowWindows::fitFont() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const LOGFONTW system = metrics.lfMessageFont;
    // The system's font is sized for the screen; a window at another density scales it.
    const int preferred = unitsToPixels(std::abs(system.lfHeight), screenDensity(), dpi_);

    HDC dc = GetDC(main_);
    HFONT measuring = nullptr;
    int measuringPixels = 0;
    const CaptionMeasure measure{
        [&](std::string_view caption, int pixels) {
            if (pixels != measuringPixels) {
                if (measuring) DeleteObject(measuring);
                measuring = fontOf(system, pixels);
                measuringPixels = pixels;
            }
            HGDIOBJ old = SelectObject(dc, measuring);
            const std::wstring text = wide(caption);
            SIZE size{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
            SelectObject(dc, old);
            return PixelSize{size.cx, size.cy};
        },
        [this](ControlKind kind) { return frameOf(kind, dpi_); },
    };
    const CaptionFonts fitted = fitCaptionFonts(preferred, dpi_, measure);
    if (measuring) DeleteObject(measuring);
    ReleaseDC(main_, dc);
    // The fonts of another density are let go once no control uses them.
    HFONT previous = font_;
    HFONT previousNames = nameFont_;
    font_ = fontOf(system, fitted.captions);
    nameFont_ = fontOf(system, fitted.names);
    for (const auto& [hwnd, spec] : specs_) {
        HFONT f = isNameField(*spec) ? nameFont_ : font_;
        SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(f), TRUE);
    }
    if (toolTip_) SendMessageW(toolTip_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
    if (previous) DeleteObject(previous);
    if (previousNames) DeleteObject(previousNames);
}

void MainWindowWindows::orderFocus() {
    // The dialog keys follow the order of the child windows.
    HWND previous = HWND_TOP;
    for (const ControlSpec* spec : focusOrder()) {
        HWND hwnd = control(spec->id, spec->index);
        if (!hwnd) continue;
        SetWindowPos(hwnd, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        previous = hwnd;
    }
}

void MainWindowWindows::setBackColor(HWND hwnd, std::uint32_t color) {
    const COLORREF ref = colorRefOf(color);
    auto it = colors_.find(hwnd);
    if (it != colors_.end()) {
        if (it->second.first == ref) return;
        DeleteObject(it->second.second);
    }
    colors_[hwnd] = {ref, CreateSolidBrush(ref)};
    InvalidateRect(hwnd, nullptr, TRUE);
}

HBRUSH MainWindowWindows::brushFor(HWND hwnd, HDC dc) {
    const auto it = colors_.find(hwnd);
    if (it == colors_.end()) return nullptr;
    SetBkColor(dc, it->second.first);
    return it->second.second;
}

void MainWindowWindows::paintLines(HDC dc) {
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWTEXT));
    HGDIOBJ old = SelectObject(dc, pen);
    for (const ControlSpec& spec : mainWindowControls()) {
        if (spec.kind != ControlKind::Line) continue;
        const int x0 = pixels(spec.left);
        const int y0 = pixels(spec.top);
        MoveToEx(dc, x0, y0, nullptr);
        // LineTo leaves out the last pixel; one more reaches the far end.
        const int x1 = pixels(spec.left + spec.width) + (spec.width > 0 ? 1 : 0);
        const int y1 = pixels(spec.top + spec.height) + (spec.height > 0 ? 1 : 0);
        LineTo(dc, x1, y1);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

MainWindowWindows* MainWindowWindows::of(HWND hwnd) {
    auto* w = reinterpret_cast<MainWindowWindows*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return w && w->main_ == hwnd ? w : nullptr;
}

LRESULT CALLBACK MainWindowWindows::mainProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (MainWindowWindows* w = of(hwnd)) return w->onMain(message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK MainWindowWindows::hookProc(HWND hwnd, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    MainWindowWindows* w = of(hwnd);
    if (!w) return DefWindowProcA(hwnd, message, wParam, lParam);
    if (w->events_) w->events_->hookMessage(message, wParam);
    return CallWindowProcA(reinterpret_cast<WNDPROC>(w->previousProc_), hwnd, message, wParam,
                           lParam);
}

LRESULT MainWindowWindows::onMain(UINT message, WPARAM wParam, LPARAM lParam) {
    if (endsTheProgram(message, wParam)) {
        if (events_) events_->closed();
        // A window being torn down still gets the default handling of its end.
        if (message != WM_DESTROY) return 0;
    }
    switch (message) {
        case WM_COMMAND: {
            HWND from = reinterpret_cast<HWND>(lParam);
            const ControlSpec* spec = specOf(from);
            const int code = HIWORD(wParam);
            if (!spec || !events_) break;
            if (code == EN_CHANGE && quiet()) return 0;
            events_->command(*spec, code);
            if (code == EN_SETFOCUS && isNameField(*spec))
                PostMessageW(main_, kReselectMessage, static_cast<WPARAM>(spec->index), 0);
            return 0;
        }
        case WM_HSCROLL: {
            HWND from = reinterpret_cast<HWND>(lParam);
            const ControlSpec* spec = specOf(from);
            if (spec && events_ && !quiet())
                events_->scrolled(*spec, static_cast<int>(SendMessageW(from, TBM_GETPOS, 0, 0)));
            return 0;
        }
        case WM_SIZE:
            // Handled once the minimising is through, so that the hide is not undone by it.
            if (wParam == SIZE_MINIMIZED) PostMessageW(main_, kMinimizedMessage, 0, 0);
            break;
        case kMinimizedMessage:
            if (events_ && IsIconic(main_)) events_->minimized();
            return 0;
        case kReselectMessage:
            if (events_) events_->reselect(static_cast<int>(wParam));
            return 0;
        case WM_DPICHANGED:
            // Moved to a screen of another density, or the screen's setting changed.
            if (LOWORD(wParam) > 0 && lParam)
                changeDensity(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ENTERMENULOOP:
        case WM_ENTERSIZEMOVE:
            enterModal();
            break;
        case WM_EXITMENULOOP:
        case WM_EXITSIZEMOVE:
            leaveModal();
            break;
        case WM_LBUTTONDOWN:
            backgroundPressed_ = true;
            SetCapture(main_);
            return 0;
        case WM_LBUTTONUP: {
            if (GetCapture() == main_) ReleaseCapture();
            const POINT at{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
            RECT client;
            GetClientRect(main_, &client);
            const bool click = backgroundPressed_ && PtInRect(&client, at);
            backgroundPressed_ = false;
            if (click && events_) events_->backgroundClicked();
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(main_, focus)) lastFocus_ = focus;
            } else {
                HWND first = control(focusOrder().front()->id, focusOrder().front()->index);
                SetFocus(lastFocus_ && IsWindow(lastFocus_) ? lastFocus_ : first);
            }
            return 0;
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORSTATIC:
            if (HBRUSH brush =
                    brushFor(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)))
                return reinterpret_cast<LRESULT>(brush);
            break;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(main_, &ps);
            paintLines(dc);
            EndPaint(main_, &ps);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcA(main_, message, wParam, lParam);
}

}  // namespace kw
