// The second start's side of the hand-over, and its console: all that Kanalwerk.com needs of it.
#include "platform/windows/app/control_copydata_windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/windows/app/control_protocol_windows.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/text_windows.hpp"

namespace kw {
namespace copydata {

std::string newToken() {
    std::string token;
    for (int i = 0; i < 4; ++i) {
        unsigned int r = 0;
        if (rand_s(&r) != 0) return {};
        char part[9];
        wsprintfA(part, "%08x", r);
        token += part;
    }
    return token;
}

bool isSecret(std::string_view text) {
    return text.size() == kSecretLength && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

bool opensWith(std::string_view text, std::string_view secret) {
    if (secret.empty() || text.size() < secret.size()) return false;
    unsigned char differ = 0;
    for (std::size_t i = 0; i < secret.size(); ++i)
        differ |= static_cast<unsigned char>(text[i] ^ secret[i]);
    return differ == 0;
}

bool send(HWND to, HWND from, ULONG_PTR kind, const std::string& text, LRESULT& result) {
    COPYDATASTRUCT data{kind, static_cast<DWORD>(text.size()), const_cast<char*>(text.data())};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                             reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, kCallTimeoutMs, &answer))
        return false;
    result = static_cast<LRESULT>(answer);
    return true;
}

}  // namespace copydata

namespace {

using namespace copydata;

std::vector<unsigned char> tokenUser(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    const bool ok = size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!ok) return {};
    return buffer;
}

// The sender's side: its own message-only window hears the token and the answer, and only from
// the window it talks to. Anyone can find that window and name the target in wParam: only what
// opens with the nonce, which went to the target alone, comes from there.
struct SenderState {
    HWND target = nullptr;
    std::string nonce;
    std::string token;
    std::string answer;  // the answers, one after the other
    std::size_t answered = 0;
};
SenderState g_sender;

LRESULT CALLBACK senderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && lParam && reinterpret_cast<HWND>(wParam) == g_sender.target) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const std::string_view text(data->lpData ? static_cast<const char*>(data->lpData) : "",
                                    data->lpData ? data->cbData : 0);
        const std::size_t n = g_sender.nonce.size();
        if (!opensWith(text, g_sender.nonce) || text.size() <= n || text[n] != '\n') return FALSE;
        const std::string_view rest = text.substr(n + 1);
        if (data->dwData == kToken && isSecret(rest)) g_sender.token = rest;
        if (data->dwData == kAnswer) {
            g_sender.answer += rest;
            ++g_sender.answered;
        }
        return TRUE;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

struct Found {
    HWND window = nullptr;
};

BOOL CALLBACK findMain(HWND window, LPARAM lParam) {
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && lstrcmpA(name, kMainWindowClass) == 0 &&
        windowOfThisUser(window)) {
        reinterpret_cast<Found*>(lParam)->window = window;
        return FALSE;
    }
    return TRUE;
}

// An elevated sender's window would not hear the running window's token and answers: a window
// of lower integrity may not send up to it. Let WM_COPYDATA through to this one window alone;
// what comes through is still held to the nonce. Looked up at run time: older systems and some
// headers lack it.
void allowAnswersThroughUipi(HWND own) {
    using Filter = BOOL(WINAPI*)(HWND, UINT, DWORD, void*);
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto filter = user32 ? reinterpret_cast<Filter>(reinterpret_cast<void*>(
                                     GetProcAddress(user32, "ChangeWindowMessageFilterEx")))
                               : nullptr;
    constexpr DWORD kAllow = 1;  // MSGFLT_ALLOW
    if (filter) filter(own, WM_COPYDATA, kAllow, nullptr);
}

// The main window of this user's running Kanalwerk, waiting for it a while: the running one may
// not have made it yet.
HWND findRunningWindow() {
    Found found;
    const DWORD start = GetTickCount();
    while (true) {
        EnumWindows(findMain, reinterpret_cast<LPARAM>(&found));
        if (found.window || GetTickCount() - start >= kFindMs) return found.window;
        Sleep(50);
    }
}

int fail(int code, const std::string& why) {
    writeConsole("kanalwerk: " + why + "\n", true);
    return code;
}

}  // namespace

bool windowOfThisUser(HWND window) {
    DWORD pid = 0;
    if (!window || !IsWindow(window) || !GetWindowThreadProcessId(window, &pid) || !pid ||
        pid == GetCurrentProcessId())
        return false;
    DWORD session = 0, ownSession = 0;
    if (!ProcessIdToSessionId(pid, &session) ||
        !ProcessIdToSessionId(GetCurrentProcessId(), &ownSession) || session != ownSession)
        return false;
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process) return false;
    const std::vector<unsigned char> theirs = tokenUser(process);
    CloseHandle(process);
    const std::vector<unsigned char> ours = tokenUser(GetCurrentProcess());
    if (theirs.empty() || ours.empty()) return false;
    return EqualSid(reinterpret_cast<const TOKEN_USER*>(theirs.data())->User.Sid,
                    reinterpret_cast<const TOKEN_USER*>(ours.data())->User.Sid) != FALSE;
}

bool runningWindowAnswers() {
    HWND window = findRunningWindow();
    DWORD_PTR ignored = 0;
    return window && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerNullMs,
                                         &ignored) != 0;
}

std::string nobodyAnswersLine() {
    return "kanalwerk: läuft schon, aber kein Fenster von Kanalwerk dieses Benutzers in dieser "
           "Sitzung antwortet (ein hängendes Kanalwerk, oder ein anderes Programm hält seinen "
           "Namen); dieser Start endet\n";
}

int handOverByCopyData(const ControlSwitches& control, const std::string& argumentText) {
    Found found;
    found.window = findRunningWindow();
    if (!found.window)
        return fail(3,
                    "läuft, aber kein Fenster von Kanalwerk dieses Benutzers in dieser "
                    "Sitzung antwortet; nichts wurde übergeben");
    WNDCLASSW cls{};
    cls.lpfnWndProc = senderProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KanalwerkControl";
    RegisterClassW(&cls);
    HWND own = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               cls.hInstance, nullptr);
    if (!own) return fail(1, "kein Fenster für die Übergabe; nichts wurde übergeben");
    allowAnswersThroughUipi(own);
    g_sender.target = found.window;
    g_sender.nonce = newToken();
    if (g_sender.nonce.empty()) {
        DestroyWindow(own);
        return fail(1, "keine Zufallszahl für die Übergabe; nichts wurde übergeben");
    }
    LRESULT result = 0;
    if (!send(found.window, own, kHello, g_sender.nonce, result) || result != kTaken ||
        g_sender.token.empty()) {
        DestroyWindow(own);
        return fail(3, "das laufende Kanalwerk antwortet nicht; nichts wurde übergeben");
    }
    const std::string message =
        g_sender.nonce + '\n' + g_sender.token + '\n' + (control.query ? '1' : '0') + argumentText;
    const bool sent = send(found.window, own, kCommands, message, result);
    DestroyWindow(own);
    if (!sent) return fail(3, "das laufende Kanalwerk antwortet nicht; nichts wurde übergeben");
    if (result == kBadSwitch) return fail(2, "das laufende Kanalwerk las die Schalter anders");
    // The answers given before a refused command stand as they were, as on the session bus.
    if (!g_sender.answer.empty()) writeConsole(g_sender.answer, false);
    if (result != kTaken) return fail(1, "das laufende Kanalwerk nahm die Befehle nicht an");
    if (g_sender.answered != control.queries.size())
        return fail(1, "das laufende Kanalwerk gab keinen Zustand");
    return 0;
}

namespace {

// The standard handles before the console was attached, and the console's in their place.
struct ConsoleHandles {
    DWORD which;
    HANDLE before;
    HANDLE console;
};
ConsoleHandles g_console[2] = {{STD_OUTPUT_HANDLE, nullptr, nullptr},
                               {STD_ERROR_HANDLE, nullptr, nullptr}};

}  // namespace

bool useParentConsole() {
    const auto leads = [](DWORD which) {
        HANDLE h = GetStdHandle(which);
        return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
    };
    if (leads(STD_OUTPUT_HANDLE) && leads(STD_ERROR_HANDLE)) return false;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    for (ConsoleHandles& h : g_console) {
        if (leads(h.which)) continue;
        h.before = GetStdHandle(h.which);
        h.console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
        SetStdHandle(h.which, h.console);
    }
    return true;
}

void leaveParentConsole() {
    for (ConsoleHandles& h : g_console) {
        if (!h.console) continue;
        SetStdHandle(h.which, h.before);
        if (h.console != INVALID_HANDLE_VALUE) CloseHandle(h.console);
        h.console = nullptr;
    }
    FreeConsole();
}

void writeConsole(const std::string& utf8, bool error) {
    HANDLE h = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!h || h == INVALID_HANDLE_VALUE) return;
    DWORD mode = 0, written = 0;
    // A console shows what it is given in UTF-16, whatever its code page; a pipe or a file gets
    // the UTF-8 bytes.
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = wideFromUtf8(utf8);
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    if (utf8.empty()) return;
    // A file begun here starts with the UTF-8 mark, so that type and Notepad read the names as
    // UTF-8 and not in the console's code page; one appended to (>>) gets none in its middle.
    LARGE_INTEGER at{};
    if (GetFileType(h) == FILE_TYPE_DISK &&
        SetFilePointerEx(h, LARGE_INTEGER{}, &at, FILE_CURRENT) && at.QuadPart == 0)
        WriteFile(h, "\xEF\xBB\xBF", 3, &written, nullptr);
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace kw
