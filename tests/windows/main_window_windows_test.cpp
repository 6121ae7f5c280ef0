// The window at the density the system reports (run at 96, 120 and 144 dpi): every control at
// its twips converted to pixels, the client area the table asks for, and every caption inside
// its control in the font the window chose. Runs under Wine; Wine's exit code is not to be
// trusted, so the verdict is the last line of the output ("passed" or "FAILED").
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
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

}  // namespace

int main() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    kw::TrayWindowWindows owner(GetModuleHandleW(nullptr));
    kw::MainWindowWindows window(GetModuleHandleW(nullptr), owner);
    const double dpi = window.dotsPerInch();
    const auto toPixels = [&](int twips) { return kw::twipsToPixels(twips, dpi); };
    const auto scaled = [&](int pixelsAt96) { return kw::unitsToPixels(pixelsAt96, 96, dpi); };

    RECT client;
    GetClientRect(window.main(), &client);
    if (client.right != toPixels(kw::kMainWindow.clientWidth) ||
        client.bottom != toPixels(kw::kMainWindow.clientHeight))
        fail("client area " + std::to_string(client.right) + "x" + std::to_string(client.bottom));

    int checked = 0;
    LONG smallestFont = 1000;
    LONG smallestNameFont = 1000;
    for (const kw::ControlSpec& spec : kw::mainWindowControls()) {
        HWND hwnd = window.control(spec.id, spec.index);
        if (!hwnd) continue;
        RECT r;
        GetWindowRect(hwnd, &r);
        MapWindowPoints(nullptr, window.main(), reinterpret_cast<POINT*>(&r), 2);
        if (r.left != toPixels(spec.left) || r.top != toPixels(spec.top) ||
            r.right - r.left != toPixels(spec.width) || r.bottom - r.top != toPixels(spec.height))
            fail(name(spec) + " placed at " + std::to_string(r.left) + "," + std::to_string(r.top));

        const std::wstring text = kw::wideFromUtf8(spec.caption);
        if (text.empty()) continue;
        HDC dc = GetDC(hwnd);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
        SIZE need{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &need);
        LOGFONTW chosen{};
        GetObjectW(GetCurrentObject(dc, OBJ_FONT), sizeof chosen, &chosen);
        LONG& smallest = kw::isNameField(spec) ? smallestNameFont : smallestFont;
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
            fail(name(spec) + ": \"" + std::string(spec.caption) + "\" needs " +
                 std::to_string(need.cx) + "x" + std::to_string(need.cy) + ", has " +
                 std::to_string(room) + "x" + std::to_string(inside.bottom));
        ++checked;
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
