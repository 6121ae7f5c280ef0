#include "platform/windows/app/control_copydata_windows.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "main/app/main_form.hpp"
#include "platform/windows/app/main_window_windows.hpp"
#include "platform/windows/text_windows.hpp"
#include "platform/windows/window_proc_windows.hpp"

namespace kw {
namespace {

// dwData of each message; the receiver knows no other. Nonce and token are lines of their own.
constexpr ULONG_PTR kHello = 0x4B570001;     // sender -> window: the nonce, asks for a token
constexpr ULONG_PTR kToken = 0x4B570002;     // window -> sender: nonce, token
constexpr ULONG_PTR kCommands = 0x4B570003;  // sender -> window: nonce, token, query flag, switches
constexpr ULONG_PTR kAnswer = 0x4B570004;    // window -> sender: nonce, what one -query prints

constexpr LRESULT kTaken = 1;
constexpr LRESULT kBadSwitch = 2;
constexpr LRESULT kRefused = 3;

constexpr DWORD kFindMs = 3000;         // the running one may not have its window yet
constexpr UINT kCallTimeoutMs = 30000;  // longer than the pause of -wait

constexpr std::size_t kSecretLength = 32;  // hex digits of a nonce or a token
// Senders talking at once; a flood of greetings pushes out the oldest, and a real sender sends
// its commands right after its greeting.
constexpr std::size_t kPendingMax = 8;

ControlReceiverWindows* g_receiver = nullptr;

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

// A nonce or a token: 128 bits from the system's generator.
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

// Whether text begins with secret: every byte looked at, so the time taken tells nothing.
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

ControlReceiverWindows::ControlReceiverWindows(MainForm& form, HWND main)
    : form_(form), main_(main) {
    g_receiver = this;
    previous_ = exchangeWindowProc(main_, reinterpret_cast<LONG_PTR>(&proc));
}

ControlReceiverWindows::~ControlReceiverWindows() {
    if (previous_ && IsWindow(main_)) exchangeWindowProc(main_, previous_);
    g_receiver = nullptr;
}

LRESULT CALLBACK ControlReceiverWindows::proc(HWND hwnd, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    ControlReceiverWindows* r = g_receiver;
    if (!r) return DefWindowProcA(hwnd, message, wParam, lParam);
    if (message == WM_COPYDATA && lParam)
        return r->copyData(reinterpret_cast<HWND>(wParam),
                           *reinterpret_cast<const COPYDATASTRUCT*>(lParam));
    return CallWindowProcA(reinterpret_cast<WNDPROC>(r->previous_), hwnd, message, wParam, lParam);
}

LRESULT ControlReceiverWindows::copyData(HWND sender, const COPYDATASTRUCT& data) {
    if (!windowOfThisUser(sender)) return kRefused;
    const std::string text(data.lpData ? static_cast<const char*>(data.lpData) : "",
                           data.lpData ? data.cbData : 0);
    // A token goes stale with the call that waits for it.
    const DWORD now = GetTickCount();
    std::erase_if(pending_, [now](const Pending& p) { return now - p.issued > kCallTimeoutMs; });
    if (data.dwData == kHello) return hello(sender, text);
    if (data.dwData == kCommands) return commands(sender, text);
    return 0;
}

LRESULT ControlReceiverWindows::hello(HWND sender, const std::string& nonce) {
    if (!isSecret(nonce)) return kRefused;
    const std::string token = newToken();
    if (token.empty()) return kRefused;
    // Only the sender that chose a nonce knows it: greeting with it again replaces its own token.
    std::erase_if(pending_, [&nonce](const Pending& p) { return p.nonce == nonce; });
    if (pending_.size() >= kPendingMax) pending_.erase(pending_.begin());
    pending_.push_back({nonce, token, sender, GetTickCount()});
    LRESULT ignored = 0;
    if (send(sender, main_, kToken, nonce + '\n' + token, ignored)) return kTaken;
    // Other greetings may have come while the token was on its way: found again by its nonce.
    std::erase_if(pending_, [&token](const Pending& p) { return p.token == token; });
    return kRefused;
}

LRESULT ControlReceiverWindows::commands(HWND sender, const std::string& text) {
    // One token, one message, from the window it went to. A message that fits no pending token
    // leaves every token as it was: a stranger cannot cancel a script's commands.
    const std::size_t head = 2 * kSecretLength + 2;
    if (text.size() < head + 1 || text[kSecretLength] != '\n' || text[head - 1] != '\n')
        return kRefused;
    const auto match = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& p) {
        return p.sender == sender && opensWith(text, p.nonce + '\n' + p.token);
    });
    if (match == pending_.end()) return kRefused;
    // Gone before anything is sent: the sends below let other messages in meanwhile.
    pending_.erase(match);
    const bool query = text[head] == '1';
    const ControlSwitches control = controlSwitches(std::string_view(text).substr(head + 1));
    if (!control.error.empty()) return kBadSwitch;
    // Each -query is answered at its place among the commands, one answer each.
    const std::string nonce = text.substr(0, kSecretLength);
    const bool all = runInOrder(
        control,
        [this](const ControlCommand& command) { return form_.controlAdmission.admit(command); },
        [&] {
            LRESULT ignored = 0;
            return !query || send(sender, main_, kAnswer,
                                  nonce + '\n' + queryText(relayState(form_)), ignored);
        });
    return all ? kTaken : kRefused;
}

int handOverByCopyData(const ControlSwitches& control, const std::string& argumentText) {
    Found found;
    const DWORD start = GetTickCount();
    while (true) {
        EnumWindows(findMain, reinterpret_cast<LPARAM>(&found));
        if (found.window) break;
        if (GetTickCount() - start >= kFindMs)
            return fail(3,
                        "läuft, aber kein Fenster von Kanalwerk dieses Benutzers in dieser "
                        "Sitzung antwortet; nichts wurde übergeben");
        Sleep(50);
    }
    WNDCLASSW cls{};
    cls.lpfnWndProc = senderProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KanalwerkControl";
    RegisterClassW(&cls);
    HWND own = CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               cls.hInstance, nullptr);
    if (!own) return fail(1, "kein Fenster für die Übergabe; nichts wurde übergeben");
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
    // A console shows what it is given in UTF-16; a pipe or a file gets the UTF-8 bytes.
    if (GetConsoleMode(h, &mode)) {
        const std::wstring wide = wideFromUtf8(utf8);
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    WriteFile(h, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

}  // namespace kw
