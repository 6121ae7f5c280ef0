#include "platform/windows/app/tray_windows.hpp"

#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

#include "main/text/cp1252.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/report_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace kw {
namespace {

// The record's first form ends with its 64-character tip; the handles make it grow with the
// word size.
constexpr std::size_t kFirstFormSize = offsetof(NOTIFYICONDATAA, szTip) + 64;
// The SDK's own constant must agree, so headers with another layout stop the build.
static_assert(kFirstFormSize == NOTIFYICONDATAA_V1_SIZE);
#ifdef _WIN64
static_assert(kFirstFormSize == 104, "first form of NOTIFYICONDATAA on 64-bit Windows");
#else
static_assert(kFirstFormSize == kTrayRecordSize, "first form of NOTIFYICONDATAA: 88 bytes");
static_assert(offsetof(NOTIFYICONDATAA, hWnd) == 4 && offsetof(NOTIFYICONDATAA, uID) == 8 &&
                  offsetof(NOTIFYICONDATAA, uFlags) == 12 &&
                  offsetof(NOTIFYICONDATAA, uCallbackMessage) == 16 &&
                  offsetof(NOTIFYICONDATAA, hIcon) == 20 && offsetof(NOTIFYICONDATAA, szTip) == 24,
              "the fields of the model's record at the places the shell reads them");
#endif

// The record's first form with its tip in UTF-16: the model's Windows-1252 bytes would show as
// other letters under another ANSI code page ("gьltige" on a Russian system).
NOTIFYICONDATAW firstForm(const TrayIconData& data) {
    NOTIFYICONDATAW n{};
    n.cbSize = NOTIFYICONDATAW_V1_SIZE;
    n.hWnd = reinterpret_cast<HWND>(data.hWnd);
    n.uID = data.uID;
    n.uFlags = data.uFlags;
    n.uCallbackMessage = data.uCallbackMessage;
    n.hIcon = reinterpret_cast<HICON>(data.hIcon);
    const auto end = std::find(data.szTip.begin(), data.szTip.end(), '\0');
    const std::wstring tip = wideFromUtf8(cp1252ToUtf8(std::string(data.szTip.begin(), end)));
    std::copy_n(tip.begin(), std::min<std::size_t>(tip.size(), std::size(n.szTip) - 1), n.szTip);
    return n;
}

// Separators use up an index too, so the ids have gaps: with a separator at index 2, the items
// around it get kFirstMenuCommand + 1 and + 3.
UINT commandOf(std::size_t item) {
    return kFirstMenuCommand + static_cast<UINT>(item);
}

}  // namespace

TrayWindowWindows::TrayWindowWindows(HINSTANCE instance) {
    WNDCLASSEXA cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = proc;
    cls.hInstance = instance;
    cls.lpszClassName = kTrayWindowClass;
    RegisterClassExA(&cls);
    hwnd_ = CreateWindowExA(0, kTrayWindowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                            instance, nullptr);
    // From here on its messages are this window's: those of its creation had the default.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TrayWindowWindows::~TrayWindowWindows() {
    if (IsWindow(hwnd_)) SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
}

LRESULT CALLBACK TrayWindowWindows::proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* w = reinterpret_cast<TrayWindowWindows*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (w && w->hwnd_ == hwnd) return w->on(message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT TrayWindowWindows::on(UINT message, WPARAM wParam, LPARAM lParam) {
    // The hidden owner is a top-level window of the program too: the session's end and a close
    // sent from outside (as taskkill without /f sends) reach it as well, and the default would
    // destroy it and with it the main window, the shutdown never run.
    if (endsTheProgram(message, wParam)) {
        if (events_) events_->closed();
        return 0;
    }
    switch (message) {
        case kTrayCallbackMessage:
            // wParam is the icon's id, the low word of lParam what the mouse did over it.
            if (events_) events_->trayCallback(LOWORD(lParam));
            return 0;
        case WM_COMMAND:
            if (events_ && HIWORD(wParam) == 0 && LOWORD(wParam) >= kFirstMenuCommand)
                events_->menuChosen(LOWORD(wParam) - kFirstMenuCommand);
            return 0;
        case WM_ENTERMENULOOP:
            modal_.push_back(std::make_unique<ModalTicks>(timers_));
            return 0;
        case WM_EXITMENULOOP:
            if (!modal_.empty()) modal_.pop_back();
            return 0;
        default:
            return DefWindowProcA(hwnd_, message, wParam, lParam);
    }
}

TrayWindows::TrayWindows(MainWindowWindows& window, TrayReport& report)
    : window_(window), report_(report), menu_(CreatePopupMenu()) {}

TrayWindows::~TrayWindows() {
    // No window owns this pop-up menu, so the system would not destroy it along with one.
    if (menu_) DestroyMenu(menu_);
}

void TrayWindows::attach(MainForm& form) {
    for (std::size_t item = 0; item < kTrayMenu.size(); ++item) {
        const TrayItemSpec& spec = kTrayMenu[item];
        if (spec.kind == TrayItemKind::Separator) {
            AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const std::wstring caption = wideFromUtf8(spec.initialCaption);
        AppendMenuW(menu_, MF_STRING, commandOf(item), caption.c_str());
        if (spec.kind != TrayItemKind::Channel) continue;
        HMENU menu = menu_;
        const UINT id = commandOf(item);
        // Captions go in unescaped: an "&" in a name is shown as the menu shows it.
        auto setCaption = [menu, id](const std::string& c) {
            std::wstring text = wideFromUtf8(c);
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STRING;
            info.dwTypeData = text.data();
            SetMenuItemInfoW(menu, id, FALSE, &info);
        };
        // Applies the caption as it stands now, in place of the initial one; observe brings the
        // later changes. The lambda holds copies of the menu handle and the id.
        setCaption(form.mnuChannelCaption[spec.channel]);
        form.mnuChannelCaption[spec.channel].observe(setCaption);
        auto setCheck = [menu, id](bool on) {
            CheckMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
        };
        setCheck(form.bank.mnuChannelChecked[spec.channel]);
        form.bank.mnuChannelChecked[spec.channel].observe(setCheck);
    }
}

std::uint32_t TrayWindows::registerWindowMessage(const std::string& name) {
    return RegisterWindowMessageA(name.c_str());
}

bool TrayWindows::notifyIcon(std::uint32_t message, const TrayIconData& data) {
    NOTIFYICONDATAW record = firstForm(data);
    const bool ok = Shell_NotifyIconW(message, &record) != FALSE;
    if (message == kNimAdd && ok) {
        iconShown_ = true;
        last_ = data;
        report_.iconAdded([this](const std::string& text) { return balloon(text); });
    } else if (message == kNimModify && ok) {
        last_ = data;
    } else if (message == kNimDelete) {
        iconShown_ = false;
    } else if (message == kNimAdd) {
        sayWindows("tray: NIM_ADD failed");
    }
    return ok;
}

void TrayWindows::hideFromTaskList() {
    // An owned window has no task bar button; the hidden tray window is the owner, so the
    // window keeps its normal frame.
    HWND main = window_.main();
    // For a top-level window GWLP_HWNDPARENT sets the owner, not a parent. The call is skipped
    // when the owner is already right.
    if (GetWindow(main, GW_OWNER) != window_.tray())
        SetWindowLongPtrW(main, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(window_.tray()));
}

void TrayWindows::popUpTrayMenu() {
    POINT at{};
    GetCursorPos(&at);
    HWND owner = window_.tray();
    // Without the foreground the menu would stay open when the user clicks elsewhere; the
    // posted WM_NULL lets the next click reach the menu's owner (the documented pair).
    SetForegroundWindow(owner);
    // Returns only when the menu has closed. Without TPM_RETURNCMD the choice reaches the owner as
    // WM_COMMAND, with the id from commandOf.
    TrackPopupMenu(menu_, TPM_LEFTALIGN | TPM_LEFTBUTTON, at.x, at.y, 0, owner, nullptr);
    PostMessageW(owner, WM_NULL, 0, 0);
}

bool TrayWindows::balloon(const std::string& text) {
    if (!iconShown_) return false;
    NOTIFYICONDATAW n{};
    n.cbSize = NOTIFYICONDATAW_V2_SIZE;
    n.hWnd = reinterpret_cast<HWND>(last_.hWnd);
    n.uID = last_.uID;
    // NIF_INFO alone leaves the icon, tip and callback message as they were added; hWnd and uID
    // pick out the icon.
    n.uFlags = NIF_INFO;
    n.dwInfoFlags = NIIF_WARNING;
    const std::wstring title = L"Kanalwerk";
    std::wstring body = wideFromUtf8(text);
    // szInfo holds 256 units, so a text of 300 is cut to 255. The last one stays zero from the
    // initialisation and ends the string.
    body.resize(std::min<std::size_t>(body.size(), std::size(n.szInfo) - 1));
    std::copy(title.begin(), title.end(), n.szInfoTitle);
    std::copy(body.begin(), body.end(), n.szInfo);
    return Shell_NotifyIconW(NIM_MODIFY, &n) != FALSE;
}

}  // namespace kw
