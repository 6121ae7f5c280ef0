// The window at the density the system reports (run at 96, 120 and 144 dpi): every control at
// its twips converted to pixels, the client area the table asks for, and every caption inside
// its control in the font the window chose; then moved to a screen of another density and back,
// as the system tells a per-monitor aware window (Wine itself never does). Runs under Wine;
// Wine's exit code is not to be trusted, so the verdict is the last line of the output
// ("passed" or "FAILED").
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "main/ui/layout.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/app/tray_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace {

int failures = 0;

void fail(const std::string& what) {
    ++failures;
    std::printf("FAIL %s\n", what.c_str());
}

std::string name(const kw::ControlSpec& spec) {
    std::string n(spec.name);
    if (spec.index >= 0) n.append("(").append(std::to_string(spec.index)).append(")");
    return n;
}

// Counts the closes the window hands on; everything else is of no interest here.
struct CloseCount : kw::WindowEvents {
    int closes = 0;
    void command(const kw::ControlSpec&, int) override {}
    void scrolled(const kw::ControlSpec&, int) override {}
    void minimized() override {}
    void closed() override { ++closes; }
    void backgroundClicked() override {}
    void trayCallback(std::uint32_t) override {}
    void menuChosen(std::size_t) override {}
    void hookMessage(std::uint32_t, std::uintptr_t) override {}
    void reselect(int) override {}
};

struct Layout {
    int checked = 0;
    LONG smallestFont = 1000;
    LONG smallestNameFont = 1000;
};

RECT placeOf(HWND control, HWND main) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, main, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

LONG fontHeightOf(HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return font.lfHeight;
}

// The window as it stands, at the density it says it has: the client area the table asks for,
// every control at its twips, each inside the client area, each caption inside its control.
Layout checkLayout(const kw::MainWindowWindows& window, const std::string& when) {
    const double dpi = window.dotsPerInch();
    const auto toPixels = [&](int twips) { return kw::twipsToPixels(twips, dpi); };
    const auto scaled = [&](int pixelsAt96) { return kw::unitsToPixels(pixelsAt96, 96, dpi); };
    const auto failAt = [&](const std::string& what) { fail(when + ": " + what); };

    RECT client;
    GetClientRect(window.main(), &client);
    if (client.right != toPixels(kw::kMainWindow.clientWidth) ||
        client.bottom != toPixels(kw::kMainWindow.clientHeight))
        failAt("client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));

    Layout layout;
    for (const kw::ControlSpec& spec : kw::mainWindowControls()) {
        HWND hwnd = window.control(spec.id, spec.index);
        if (!hwnd) continue;
        const RECT r = placeOf(hwnd, window.main());
        if (r.left != toPixels(spec.left) || r.top != toPixels(spec.top) ||
            r.right - r.left != toPixels(spec.width) || r.bottom - r.top != toPixels(spec.height))
            failAt(name(spec) + " placed at " + text(r));
        if (r.left < 0 || r.top < 0 || r.right > client.right || r.bottom > client.bottom)
            failAt(name(spec) + " at " + text(r) + " reaches out of the client area");

        const std::wstring text = kw::wideFromUtf8(spec.caption);
        if (text.empty()) continue;
        HDC dc = GetDC(hwnd);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        SIZE need{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &need);
        LOGFONTW chosen{};
        GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof chosen, &chosen);
        LONG& smallest = kw::isNameField(spec) ? layout.smallestNameFont : layout.smallestFont;
        smallest = std::min(smallest, std::abs(chosen.lfHeight));
        SelectObject(dc, old);
        ReleaseDC(hwnd, dc);
        RECT inside;
        GetClientRect(hwnd, &inside);
        int room = inside.right;
        switch (spec.kind) {
            case kw::ControlKind::CheckBox:
                room -= scaled(13) + scaled(3);  // the box and the gap before the text
                break;
            case kw::ControlKind::PushButton:
            case kw::ControlKind::ToggleButton:
                room -= 2 * scaled(3);  // the button's edges
                break;
            case kw::ControlKind::TextField: {
                const LRESULT margins = SendMessageW(hwnd, EM_GETMARGINS, 0, 0);
                room -= LOWORD(margins) + HIWORD(margins);
                break;
            }
            default:
                break;
        }
        if (need.cx > room || need.cy > inside.bottom)
            failAt(name(spec) + ": \"" + std::string(spec.caption) + "\" needs " +
                   std::to_string(need.cx) + "x" + std::to_string(need.cy) + ", has " +
                   std::to_string(room) + "x" + std::to_string(inside.bottom));
        ++layout.checked;
    }
    return layout;
}

// Each control's place and font, to compare two windows or one window at two times.
std::vector<std::pair<RECT, LONG>> looksOf(const kw::MainWindowWindows& window) {
    std::vector<std::pair<RECT, LONG>> looks;
    for (const kw::ControlSpec& spec : kw::mainWindowControls())
        if (HWND hwnd = window.control(spec.id, spec.index))
            looks.emplace_back(placeOf(hwnd, window.main()), fontHeightOf(hwnd));
    return looks;
}

void compareLooks(const kw::MainWindowWindows& window,
                  const std::vector<std::pair<RECT, LONG>>& wanted, const std::string& what) {
    const auto looks = looksOf(window);
    std::size_t i = 0;
    for (const kw::ControlSpec& spec : kw::mainWindowControls()) {
        if (!window.control(spec.id, spec.index)) continue;
        if (i >= looks.size() || i >= wanted.size()) break;
        if (!EqualRect(&looks[i].first, &wanted[i].first) || looks[i].second != wanted[i].second)
            fail(what + ": " + name(spec) + " at " + text(looks[i].first) + " in a font of " +
                 std::to_string(looks[i].second) + ", not at " + text(wanted[i].first) + " in " +
                 std::to_string(wanted[i].second));
        ++i;
    }
}

SIZE sizeOf(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return {r.right - r.left, r.bottom - r.top};
}

// What the system sends a per-monitor aware window moved to a screen of another density: the
// new density and its old frame scaled, at the place the move took it to.
void moveToDensity(kw::MainWindowWindows& window, double to, POINT at) {
    const SIZE now = sizeOf(window.main());
    const double factor = to / window.dotsPerInch();
    RECT suggested{at.x, at.y, at.x + static_cast<LONG>(std::lround(now.cx * factor)),
                   at.y + static_cast<LONG>(std::lround(now.cy * factor))};
    const auto dpi = static_cast<WORD>(to);
    SendMessageW(window.main(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT placed;
    GetWindowRect(window.main(), &placed);
    if (placed.left != at.x || placed.top != at.y)
        fail("moved to " + std::to_string(dpi) + " dpi: the window at " + text(placed) +
             ", not at the suggested " + text(suggested));
    if (window.dotsPerInch() != to)
        fail("moved to " + std::to_string(dpi) + " dpi: the window says " +
             std::to_string(window.dotsPerInch()));
    // The title bar's icons at their size at the new density.
    for (auto [which, side] : {std::pair{ICON_SMALL, 16}, std::pair{ICON_BIG, 32}}) {
        HICON icon = reinterpret_cast<HICON>(
            SendMessageW(window.main(), WM_GETICON, static_cast<WPARAM>(which), 0));
        ICONINFO info{};
        BITMAP bm{};
        if (icon && GetIconInfo(icon, &info)) {
            GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
            if (info.hbmColor) DeleteObject(info.hbmColor);
            if (info.hbmMask) DeleteObject(info.hbmMask);
        }
        if (bm.bmWidth != kw::unitsToPixels(side, 96, to))
            fail("moved to " + std::to_string(dpi) + " dpi: the title bar's " +
                 std::to_string(side) + "-pixel icon is " + std::to_string(bm.bmWidth) +
                 " pixels wide");
    }
}

}  // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    kw::TrayWindowWindows owner(instance);
    kw::MainWindowWindows window(instance, owner);
    const double dpi = window.dotsPerInch();
    const Layout layout = checkLayout(window, "as opened");
    const int checked = layout.checked;
    const LONG smallestFont = layout.smallestFont;
    const LONG smallestNameFont = layout.smallestNameFont;

    // To a screen of another density: laid out as a window opened there, at the place the
    // system suggests, half as large again from 96 to 144; and back, as it was.
    {
        const auto opened = looksOf(window);
        const SIZE openedSize = sizeOf(window.main());
        const double other = dpi == 144 ? 96 : 144;
        kw::TrayWindowWindows otherOwner(instance);
        kw::MainWindowWindows there(instance, otherOwner, other);
        moveToDensity(window, other, {40, 30});
        const std::string moved = "moved to " + std::to_string(static_cast<int>(other)) + " dpi";
        checkLayout(window, moved);
        compareLooks(window, looksOf(there), moved + ", unlike a window opened there");
        const SIZE movedSize = sizeOf(window.main());
        const SIZE thereSize = sizeOf(there.main());
        if (movedSize.cx != thereSize.cx || movedSize.cy != thereSize.cy)
            fail(moved + ": the window " + std::to_string(movedSize.cx) + "x" +
                 std::to_string(movedSize.cy) + ", one opened there " +
                 std::to_string(thereSize.cx) + "x" + std::to_string(thereSize.cy));
        const double factor = other / dpi;
        const double wide = static_cast<double>(movedSize.cx) / openedSize.cx;
        const double high = static_cast<double>(movedSize.cy) / openedSize.cy;
        if (std::abs(wide / factor - 1) > 0.05 || std::abs(high / factor - 1) > 0.05)
            fail(moved + ": the window grew by " + std::to_string(wide) + " x " +
                 std::to_string(high) + ", not about " + std::to_string(factor));
        std::printf("%s: the window %ldx%ld, as opened %ldx%ld\n", moved.c_str(), movedSize.cx,
                    movedSize.cy, openedSize.cx, openedSize.cy);
        moveToDensity(window, dpi, {60, 50});
        checkLayout(window, "moved back");
        compareLooks(window, opened, "moved back, unlike as opened");
    }

    // Both windows torn down from under the program (the hidden owner takes the main window
    // with it): the shutdown is asked for before they are gone.
    // The tray's icon while the relays are not switched: the program's icon with a red mark in
    // its lower right corner, the rest as it was.
    if (!window.markedIcon() || window.markedIcon() == window.icon()) {
        fail("no marked icon of its own");
    } else {
        const int side = 32;
        const auto drawn = [&](HICON icon) {
            BITMAPINFO bi{};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = side;
            bi.bmiHeader.biHeight = -side;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            HDC dc = CreateCompatibleDC(nullptr);
            HBITMAP bm = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            HGDIOBJ old = SelectObject(dc, bm);
            RECT all{0, 0, side, side};
            FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
            GdiFlush();
            const auto* p = static_cast<const std::uint32_t*>(bits);
            std::vector<std::uint32_t> pixels(p, p + side * side);
            SelectObject(dc, old);
            DeleteObject(bm);
            DeleteDC(dc);
            return pixels;
        };
        const auto plain = drawn(window.icon());
        const auto marked = drawn(window.markedIcon());
        const auto red = [](std::uint32_t px) {
            return ((px >> 16) & 0xFF) > 0xB0 && ((px >> 8) & 0xFF) < 0x50 && (px & 0xFF) < 0x50;
        };
        int redInCorner = 0;
        int changedElsewhere = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * side + x);
                const bool corner = x >= side / 2 && y >= side / 2;
                if (corner && red(marked[i]) && !red(plain[i])) ++redInCorner;
                // The colour alone: drawn through its mask, the plain icon leaves alpha 0.
                if (x < side / 3 && y < side / 3 && ((marked[i] ^ plain[i]) & 0xFFFFFFu) != 0)
                    ++changedElsewhere;
            }
        if (redInCorner < 20)
            fail("the mark: " + std::to_string(redInCorner) + " red pixels in the corner");
        if (changedElsewhere != 0)
            fail("the icon outside the mark changed in " + std::to_string(changedElsewhere) +
                 " pixels");
    }

    CloseCount events;
    window.setEvents(&events);
    DestroyWindow(owner.hwnd());
    if (IsWindow(window.main())) fail("the main window outlives its owner");
    if (events.closes == 0) fail("windows destroyed without a close: no shutdown asked for");
    window.setEvents(nullptr);

    // The sizes the window settled on, for the reader of the log.
    const auto points = [&](LONG h) { return h * 72.0 / dpi; };
    std::printf("%g dpi: %d captions, %.1f pt, names %.1f pt: %s\n", dpi, checked,
                points(smallestFont), points(smallestNameFont), failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
