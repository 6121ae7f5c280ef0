// The tests' hand on the programs under Wine: finds windows by caption (or class) and sends them
// what the user or the system would, and reads back what a user would see. One command per run;
// the result goes to standard output, a failure gives exit code 1 and a line on standard error.
//
//   find CAPTION [MS]                  wait for a top-level window, print its handle
//   gone CAPTION [MS]                  wait until no such window is left
//   click CAPTION TEXT                 BM_CLICK on the child whose text is TEXT (waits for it)
//   postclick CAPTION TEXT             the same, posted (for a click that opens a modal dialog)
//   send CAPTION MSG WPARAM [LPARAM]   SendMessage; MSG a number or a registered name
//   post CAPTION MSG WPARAM [LPARAM]   PostMessage
//   timesend CAPTION MSG WPARAM        SendMessage, print how long it took in milliseconds
//   stampedpost CAPTION MSG WPARAM     PostMessage, print the performance counter just before
//                                      it in microseconds, as the stand-in driver stamps its calls
//   quickresume CAPTION MS             a suspend that returns at once: the suspend notice (4)
//                                      posted to the window, and MS milliseconds later the resume
//                                      (7) to every top-level window of the classes Kanalwerk
//                                      and Ruhewacht there is then, as the system broadcasts it;
//                                      prints the classes it reached
//   clickat CAPTION CLASS INDEX        BM_CLICK on the INDEX-th child of that class
//   check CAPTION TEXT                 print 1 when the child is checked, else 0
//   text CAPTION CLASS INDEX           print the text of the INDEX-th child of that class
//   settext CAPTION CLASS INDEX TEXT   type TEXT into that child (WM_SETTEXT, then EN_CHANGE)
//   client CAPTION                     print the client area's width and height
//   place CAPTION                      print the window's left, top, width and height, and its
//                                      screen's work area the same way
//   slider CAPTION INDEX               the INDEX-th trackbar: range, small and large step, ticks,
//                                      position
//   keys CAPTION CLASS INDEX KEY...    post keys to that child: right, left, pageup, pagedown
//   frame CAPTION                      the class of the window's owner, its style and extended
//   style visible CAPTION                    print "visible" or "hidden", and "iconic" when
//   minimised children CAPTION                   one line per child: class, text, style, rect, font
//   fit menu [MS]                          wait for an open pop-up menu, print its place and size
//   menukeys KEY...                    post keys to the open menu: down, up, return, escape
//   tabwalk CAPTION N                  print the focused control, then press Tab N times, printing
//                                      each control that gets the focus (class, text, selection);
//                                      fails when a Tab leaves the focus where it was
//   memory EXE                         working set and its peak, in KiB, of each such process
//   windows CLASS                      the visible top-level windows of that class: text, place
//   procs EXE                          print how many processes of that file name run
//   sync CAPTION                       return once the window's thread has answered a message
//                                      sent behind everything sent to it before (what has not
//                                      happened by then did not happen); fails when it does not
//   filedialog CAPTION FILE            fill in the open dialog's file name and press Open
//   foreground [long]                  the caption of the window Windows holds as the foreground;
//                                      with "long" also its class and its process's file name
//   foregrounds CAPTION STOPFILE [MS]  watch the foreground: prints "ready" once it has read it
//                                      first, then one line per change (caption, class, process's
//                                      file name), until the file STOPFILE exists; fails when no
//                                      window of that caption became the foreground by then, or
//                                      within MS
//   firstchar CAPTION CLASS INDEX      the first character the edit control shows at its left
//                                      edge: its index, a tab, the text from there on
//   typein CAPTION CLASS INDEX TEXT    click into that edit control, select all, type TEXT key
//                                      by key; waits until the text has arrived
//   tab CAPTION CLASS INDEX            press Tab in that control; waits until the focus moved
//   copydata CAPTION FROM KIND TEXT... WM_COPYDATA of each KIND (a number) and TEXT in turn, its
//                                      wParam the window FROM ("own": one of kwdrive's, which
//                                      keeps the texts sent back to it); in TEXT, {nl} is a line
//                                      break, {token} the last text and {tokenN} the N-th; prints
//                                      the results
//   flood CAPTION FROM STOPFILE KIND TEXT...
//                                      the same messages round after round, both windows found
//                                      anew for each (one that comes and goes is met when it is
//                                      there), until the file STOPFILE exists; prints "flooding"
//                                      at once, at the end the rounds, then per message each
//                                      result with how often, "-" for a message not delivered
//   holdmutex NAME STOPFILE            hold the named mutex, with no window at all, until the file
//                                      STOPFILE exists; prints "holding" once it holds it
//   window                             make a window of its own, measure text in it, close it
//                                      (a new prefix's first window, before any case's deadline)
// A CAPTION of the form "class:NAME" finds the window by class instead, "message:NAME" a
// message-only window of that class.
#include <windows.h>

#include <commctrl.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

std::wstring wide(const char* s) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, s, -1, nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s, -1, w.data(), n);
    w.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return w;
}

std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.c_str(), -1, s.data(), n, nullptr, nullptr);
    s.resize(static_cast<std::size_t>(n > 0 ? n - 1 : 0));
    return s;
}

int fail(const std::string& why) {
    std::fprintf(stderr, "kwdrive: %s\n", why.c_str());
    return 1;
}

HWND findTop(const char* caption) {
    const std::wstring c = wide(caption);
    if (c.rfind(L"class:", 0) == 0) return FindWindowW(c.substr(6).c_str(), nullptr);
    if (c.rfind(L"message:", 0) == 0)
        return FindWindowExW(HWND_MESSAGE, nullptr, c.substr(8).c_str(), nullptr);
    return FindWindowW(nullptr, c.c_str());
}

HWND waitTop(const char* caption, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND w = findTop(caption)) return w;
        if (GetTickCount() - start > ms) return nullptr;
        Sleep(50);
    }
}

std::wstring textOf(HWND w) {
    wchar_t buf[4096];
    // WM_GETTEXT reads an edit control's contents too, across processes.
    const LRESULT n = SendMessageW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(buf));
    return std::wstring(buf, static_cast<std::size_t>(n));
}

std::wstring classOf(HWND w) {
    wchar_t buf[256];
    const int n = GetClassNameW(w, buf, 256);
    return std::wstring(buf, static_cast<std::size_t>(n));
}

BOOL CALLBACK collect(HWND w, LPARAM p) {
    reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
    return TRUE;
}

std::vector<HWND> children(HWND parent) {
    std::vector<HWND> out;
    EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&out));
    return out;
}

HWND childByText(HWND parent, const std::wstring& text) {
    for (HWND c : children(parent))
        if (textOf(c) == text) return c;
    return nullptr;
}

HWND childByClass(HWND parent, const std::wstring& cls, int index) {
    int n = 0;
    for (HWND c : children(parent))
        if (_wcsicmp(classOf(c).c_str(), cls.c_str()) == 0 && n++ == index) return c;
    return nullptr;
}

UINT messageOf(const char* s) {
    char* end = nullptr;
    const unsigned long v = std::strtoul(s, &end, 0);
    if (end && *end == '\0') return static_cast<UINT>(v);
    return RegisterWindowMessageA(s);
}

WPARAM numberOf(const char* s) {
    return static_cast<WPARAM>(std::strtoull(s, nullptr, 0));
}

std::vector<std::string> g_received;  // the WM_COPYDATA texts that kwdrive's own window got

LRESULT CALLBACK receiverProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lp);
        g_received.emplace_back(static_cast<const char*>(data->lpData), data->cbData);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

HWND ownWindow() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = receiverProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KwdriveReceiver";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                           cls.hInstance, nullptr);
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t p = text.find(what); p != std::string::npos;
         p = text.find(what, p + with.size()))
        text.replace(p, what.size(), with);
    return text;
}

// A copydata TEXT with its placeholders filled in.
std::string filled(const char* text) {
    std::string out = replaced(text, "{nl}", "\n");
    for (std::size_t i = 0; i < g_received.size(); ++i)
        out = replaced(out, "{token" + std::to_string(i + 1) + "}", g_received[i]);
    return replaced(out, "{token}", g_received.empty() ? "" : g_received.back());
}

// False when the message did not reach the window (gone, or not answering).
bool sendCopyData(HWND to, HWND from, const char* kind, const std::string& text,
                  DWORD_PTR& result) {
    COPYDATASTRUCT data{numberOf(kind), static_cast<DWORD>(text.size()),
                        const_cast<char*>(text.data())};
    result = 0;
    return SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from),
                               reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, 10000, &result) != 0;
}

// Polls `done` until it holds or `ms` have passed; gives whether it held.
bool until(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start > ms) return done();
        Sleep(10);
    }
}

// A round trip through the window's thread: "" once it has answered a WM_NULL sent after
// everything sent to it before (a thread takes sent messages one after the other, between the
// posted ones it handles), else why not. Behind a message sent to it, the answer comes once
// that message's handling and whatever it sent on are over.
std::string roundTrip(HWND w, DWORD ms) {
    DWORD_PTR result = 0;
    if (SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, ms, &result)) return "";
    return IsWindow(w) ? "no answer within " + std::to_string(ms / 1000) + " s"
                       : "the window is gone";
}

HWND openMenu() {
    return FindWindowW(L"#32768", nullptr);
}

int countProcesses(const std::wstring& exe) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return -1;
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    int n = 0;
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (_wcsicmp(e.szExeFile, exe.c_str()) == 0) ++n;
    CloseHandle(snap);
    return n;
}

std::string processName(DWORD pid) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return "?";
    PROCESSENTRY32W e{};
    e.dwSize = sizeof e;
    std::string name = "?";
    for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e))
        if (e.th32ProcessID == pid) name = utf8(e.szExeFile);
    CloseHandle(snap);
    return name;
}

std::string foregroundLine(HWND w) {
    if (!w) return "-";
    // GetWindowText reads another process's caption without a message to its thread.
    wchar_t text[512];
    const int n = GetWindowTextW(w, text, 512);
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    return utf8(std::wstring(text, static_cast<std::size_t>(n > 0 ? n : 0))) + "\t" +
           utf8(classOf(w)) + "\t" + processName(pid);
}

void listChildren(HWND parent) {
    for (HWND c : children(parent)) {
        RECT r;
        GetWindowRect(c, &r);
        RECT client;
        GetClientRect(c, &client);
        MapWindowPoints(c, parent, reinterpret_cast<POINT*>(&r), 0);
        POINT origin{0, 0};
        ClientToScreen(parent, &origin);
        const std::wstring text = textOf(c);
        // The width the control's text needs in the control's own font.
        HDC dc = GetDC(c);
        HFONT font = reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0));
        HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
        SIZE need{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &need);
        if (old) SelectObject(dc, old);
        ReleaseDC(c, dc);
        std::printf("%s\t%s\t%08lx\t%ld,%ld,%ld,%ld\t%ld\t%ld,%ld\n", utf8(classOf(c)).c_str(),
                    utf8(text).c_str(), static_cast<unsigned long>(GetWindowLongW(c, GWL_STYLE)),
                    r.left - origin.x, r.top - origin.y, r.right - r.left, r.bottom - r.top,
                    static_cast<long>(client.right), need.cx, need.cy);
    }
}

}  // namespace

int main() {
    // The arguments as the system holds them (UTF-16); argv would be in the ANSI code page.
    int argc = 0;
    LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.push_back(utf8(wargv[i]));
    std::vector<char*> argvStore;
    for (auto& a : args)
        argvStore.push_back(a.data());
    char** argv = argvStore.data();
    if (argc < 2) return fail("no command");
    const std::string cmd = argv[1];
    const auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
    // A deadline only: each wait ends as soon as its window or control is there. A busy machine
    // with two cores can take many seconds for what is otherwise at once.
    const DWORD wait = 30000;

    if (cmd == "window") {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KwdriveWarm";
        RegisterClassW(&wc);
        HWND w = CreateWindowExW(0, wc.lpszClassName, L"kwdrive", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                                 100, nullptr, nullptr, wc.hInstance, nullptr);
        if (!w) return fail("no window made");
        // Text in the window's font, as every program's first paint needs: the fonts load here.
        HDC dc = GetDC(w);
        HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
        SIZE size{};
        GetTextExtentPoint32W(dc, L"Kanalwerk", 9, &size);
        SelectObject(dc, old);
        ReleaseDC(w, dc);
        DestroyWindow(w);
        return 0;
    }

    if (cmd == "procs") {
        const int n = countProcesses(wide(arg(2)));
        if (n < 0) return fail("no process list");
        std::printf("%d\n", n);
        return 0;
    }
    if (cmd == "windows") {
        const std::wstring cls = wide(arg(2));
        for (HWND w = FindWindowExW(nullptr, nullptr, cls.c_str(), nullptr); w;
             w = FindWindowExW(nullptr, w, cls.c_str(), nullptr)) {
            if (!IsWindowVisible(w)) continue;
            RECT r;
            GetWindowRect(w, &r);
            std::printf("%s\t%ld,%ld,%ld,%ld\n", utf8(textOf(w)).c_str(), r.left, r.top,
                        r.right - r.left, r.bottom - r.top);
        }
        return 0;
    }
    if (cmd == "memory") {
        HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W e{};
        e.dwSize = sizeof e;
        for (BOOL ok = Process32FirstW(snap, &e); ok; ok = Process32NextW(snap, &e)) {
            if (_wcsicmp(e.szExeFile, wide(arg(2)).c_str()) != 0) continue;
            HANDLE p =
                OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, e.th32ProcessID);
            PROCESS_MEMORY_COUNTERS m{};
            const bool read = p && K32GetProcessMemoryInfo(p, &m, sizeof m);
            if (p) CloseHandle(p);
            if (!read) {
                // One that ended since the snapshot has no figures left: said, and passed over.
                std::fprintf(stderr, "kwdrive: no memory figures of process %lu\n",
                             static_cast<unsigned long>(e.th32ProcessID));
                continue;
            }
            std::printf("%llu %llu\n", static_cast<unsigned long long>(m.WorkingSetSize / 1024),
                        static_cast<unsigned long long>(m.PeakWorkingSetSize / 1024));
        }
        CloseHandle(snap);
        return 0;
    }
    if (cmd == "menu") {
        // Wine keeps a menu's items in the process that owns it: only the open menu's window
        // can be seen from here.
        const DWORD ms = argc > 2 ? static_cast<DWORD>(std::atoi(arg(2))) : wait;
        const DWORD start = GetTickCount();
        HWND m = nullptr;
        while (!(m = openMenu()) || !IsWindowVisible(m)) {
            if (GetTickCount() - start > ms) return fail("no open menu");
            Sleep(50);
        }
        RECT r;
        GetWindowRect(m, &r);
        std::printf("%ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        return 0;
    }
    if (cmd == "menukeys") {
        HWND m = openMenu();
        if (!m) return fail("no open menu");
        for (int i = 2; i < argc; ++i) {
            const std::string k = argv[i];
            const WPARAM vk = k == "down"     ? VK_DOWN
                              : k == "up"     ? VK_UP
                              : k == "return" ? VK_RETURN
                                              : VK_ESCAPE;
            if (!PostMessageW(m, WM_KEYDOWN, vk, 1) ||
                !PostMessageW(m, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u)))
                return fail("the menu is gone before the key " + k);
            // Posted in one queue, the menu takes them in turn.
        }
        return 0;
    }

    if (cmd == "foreground") {
        HWND f = GetForegroundWindow();
        std::string line = f ? utf8(textOf(f)) : "-";
        if (f && std::string(arg(2)) == "long") {
            DWORD pid = 0;
            GetWindowThreadProcessId(f, &pid);
            line += "\t" + utf8(classOf(f)) + "\t" + processName(pid);
        }
        std::printf("%s\n", line.c_str());
        return 0;
    }
    if (cmd == "foregrounds") {
        const std::wstring watched = wide(arg(2));
        const std::wstring stop = wide(arg(3));
        const DWORD ms = argc > 4 ? static_cast<DWORD>(std::atoi(arg(4))) : 120000;
        // Wine announces no foreground change to a WinEvent hook: the foreground is read again
        // and again instead, in this one process, so that a change held only until another
        // program's next one is seen too.
        HWND last = GetForegroundWindow();
        std::printf("ready\n");
        std::fflush(stdout);
        bool seen = false;
        int changes = 0;
        const DWORD start = GetTickCount();
        bool stopped = false;
        while (!(stopped = GetFileAttributesW(stop.c_str()) != INVALID_FILE_ATTRIBUTES) &&
               (seen || GetTickCount() - start <= ms)) {
            for (int i = 0; i < 20; ++i) {
                HWND now = GetForegroundWindow();
                if (now != last) {
                    last = now;
                    ++changes;
                    wchar_t text[512];
                    const int n = now ? GetWindowTextW(now, text, 512) : 0;
                    if (now &&
                        watched == std::wstring(text, static_cast<std::size_t>(n > 0 ? n : 0)))
                        seen = true;
                    std::printf("%s\n", foregroundLine(now).c_str());
                    std::fflush(stdout);
                }
                Sleep(1);
            }
        }
        if (seen) return 0;
        return fail("no window " + std::string(arg(2)) + " became the foreground " +
                    (stopped ? "before the stop" : "within " + std::to_string(ms / 1000) + " s") +
                    " (" + std::to_string(changes) +
                    " changes seen); the foreground now: " + foregroundLine(GetForegroundWindow()));
    }
    if (cmd == "gone") {
        const DWORD ms = argc > 3 ? static_cast<DWORD>(std::atoi(arg(3))) : wait;
        const DWORD start = GetTickCount();
        while (findTop(arg(2))) {
            if (GetTickCount() - start > ms) return fail(std::string("still there: ") + arg(2));
            Sleep(50);
        }
        return 0;
    }
    if (cmd == "flood") {
        HWND own = std::string(arg(3)) == "own" ? ownWindow() : nullptr;
        const std::wstring stop = wide(arg(4));
        std::printf("flooding\n");
        std::fflush(stdout);
        long rounds = 0;
        std::vector<std::map<std::string, long>> results(static_cast<std::size_t>(argc));
        while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES) {
            HWND to = findTop(arg(2));
            HWND from = own ? own : findTop(arg(3));
            if (!to || !from) {
                Sleep(1);
                continue;
            }
            ++rounds;
            for (int i = 5; i + 1 < argc; i += 2) {
                DWORD_PTR result = 0;
                const bool reached = sendCopyData(to, from, arg(i), filled(arg(i + 1)), result);
                ++results[static_cast<std::size_t>(i)][reached ? std::to_string(result) : "-"];
            }
        }
        std::printf("%ld\n", rounds);
        for (int i = 5; i + 1 < argc; i += 2) {
            std::string line;
            for (const auto& [result, count] : results[static_cast<std::size_t>(i)])
                line += (line.empty() ? "" : " ") + result + ":" + std::to_string(count);
            std::printf("%s\n", line.c_str());
        }
        return 0;
    }
    if (cmd == "holdmutex") {
        HANDLE mutex = CreateMutexW(nullptr, TRUE, wide(arg(2)).c_str());
        if (!mutex) return fail("no mutex");
        const std::wstring stop = wide(arg(3));
        std::printf("holding\n");
        std::fflush(stdout);
        while (GetFileAttributesW(stop.c_str()) == INVALID_FILE_ATTRIBUTES)
            Sleep(20);
        CloseHandle(mutex);
        return 0;
    }
    const DWORD ms = (cmd == "find" && argc > 3) ? static_cast<DWORD>(std::atoi(arg(3))) : wait;
    HWND top = waitTop(arg(2), ms);
    if (!top) return fail(std::string("no window: ") + arg(2));

    if (cmd == "find") {
        std::printf("%p\n", static_cast<void*>(top));
        return 0;
    }
    if (cmd == "sync") {
        const std::string why = roundTrip(top, wait);
        return why.empty() ? 0 : fail(std::string(arg(2)) + ": " + why);
    }
    if (cmd == "click" || cmd == "postclick" || cmd == "check") {
        const std::wstring text = wide(arg(3));
        HWND c = nullptr;
        const DWORD start = GetTickCount();
        while (!(c = childByText(top, text))) {
            if (GetTickCount() - start > wait) return fail("no control: " + std::string(arg(3)));
            Sleep(50);
        }
        if (cmd == "check") {
            std::printf("%d\n", SendMessageW(c, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
            return 0;
        }
        if (cmd == "click")
            SendMessageW(c, BM_CLICK, 0, 0);
        else if (!PostMessageW(c, BM_CLICK, 0, 0))
            return fail("the click could not be posted: " + std::string(arg(3)));
        return 0;
    }
    if (cmd == "timesend") {
        LARGE_INTEGER f;
        LARGE_INTEGER t0;
        LARGE_INTEGER t1;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&t0);
        DWORD_PTR result = 0;
        const bool answered = SendMessageTimeoutW(top, messageOf(arg(3)), numberOf(arg(4)), 0,
                                                  SMTO_NORMAL, 10000, &result) != 0;
        QueryPerformanceCounter(&t1);
        if (!answered && IsWindow(top)) return fail("no answer within 10 s");
        std::printf("%.1f\n", static_cast<double>(t1.QuadPart - t0.QuadPart) * 1000.0 /
                                  static_cast<double>(f.QuadPart));
        return 0;
    }
    if (cmd == "stampedpost") {
        // The window is found and the message made before the stamp: only the post and what
        // the program does with it lie between the stamp and the driver's.
        const UINT msg = messageOf(arg(3));
        const WPARAM wp = numberOf(arg(4));
        LARGE_INTEGER f;
        LARGE_INTEGER now;
        QueryPerformanceFrequency(&f);
        QueryPerformanceCounter(&now);
        if (!PostMessageW(top, msg, wp, 0)) return fail("post failed");
        std::printf("%.0f\n",
                    static_cast<double>(now.QuadPart) * 1e6 / static_cast<double>(f.QuadPart));
        return 0;
    }
    if (cmd == "quickresume") {
        if (!PostMessageW(top, WM_POWERBROADCAST, PBT_APMSUSPEND, 0)) return fail("post failed");
        const DWORD after = static_cast<DWORD>(std::atoi(arg(3)));
        if (after > 0) Sleep(after);
        std::vector<HWND> all;
        EnumWindows(collect, reinterpret_cast<LPARAM>(&all));
        std::string reached;
        for (HWND w : all) {
            const std::wstring cls = classOf(w);
            if (cls != L"Kanalwerk" && cls != L"Ruhewacht") continue;
            if (PostMessageW(w, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0))
                reached += (reached.empty() ? "" : " ") + utf8(cls);
        }
        std::printf("%s\n", reached.empty() ? "-" : reached.c_str());
        return 0;
    }
    if (cmd == "postall") {
        // One message with each wParam given, all queued before the window handles the first:
        // its thread is held meanwhile, or on a busy machine it may handle the first (and end)
        // between two posts.
        const UINT msg = messageOf(arg(3));
        HANDLE thread =
            OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(top, nullptr));
        if (!thread || SuspendThread(thread) == static_cast<DWORD>(-1)) {
            if (thread) CloseHandle(thread);
            return fail("cannot hold the window's thread");
        }
        bool posted = true;
        for (int i = 4; i < argc && posted; ++i)
            posted = PostMessageW(top, msg, numberOf(arg(i)), 0) != FALSE;
        ResumeThread(thread);
        CloseHandle(thread);
        return posted ? 0 : fail("post failed");
    }
    if (cmd == "send" || cmd == "post") {
        const UINT msg = messageOf(arg(3));
        const WPARAM wp = numberOf(arg(4));
        const LPARAM lp = static_cast<LPARAM>(numberOf(arg(5)));
        if (cmd == "post") return PostMessageW(top, msg, wp, lp) ? 0 : fail("post failed");
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(top, msg, wp, lp, SMTO_NORMAL, wait, &result)) {
            // A handler that ends its process never answers; one whose window lives on must.
            if (IsWindow(top))
                return fail(std::string("no answer from ") + arg(2) + " to message " + arg(3));
            std::fprintf(stderr, "kwdrive: %s ended before it answered\n", arg(2));
        }
        std::printf("%llu\n", static_cast<unsigned long long>(result));
        return 0;
    }
    if (cmd == "copydata") {
        HWND from = std::string(arg(3)) == "own" ? ownWindow() : waitTop(arg(3), wait);
        if (!from) return fail(std::string("no window: ") + arg(3));
        std::string results;
        for (int i = 4; i + 1 < argc; i += 2) {
            DWORD_PTR result = 0;
            if (!sendCopyData(top, from, arg(i), filled(arg(i + 1)), result))
                return fail(std::string("message ") + std::to_string((i - 2) / 2) + " of kind " +
                            arg(i) + (IsWindow(top) ? " got no answer" : ": the window is gone"));
            results += (results.empty() ? "" : " ") + std::to_string(result);
        }
        std::printf("%s\n", results.c_str());
        return 0;
    }
    if (cmd == "clickat") {
        HWND c = childByClass(top, wide(arg(3)), std::atoi(arg(4)));
        if (!c) return fail("no such child");
        SendMessageW(c, BM_CLICK, 0, 0);
        return 0;
    }
    if (cmd == "text" || cmd == "settext") {
        HWND c = childByClass(top, wide(arg(3)), std::atoi(arg(4)));
        if (!c) return fail("no such child");
        if (cmd == "text") {
            std::printf("%s\n", utf8(textOf(c)).c_str());
            return 0;
        }
        // As typing does: the text changes and the parent hears of it.
        const std::wstring t = wide(arg(5));
        if (!SendMessageW(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())))
            return fail("the control took no text");
        return 0;
    }
    if (cmd == "slider") {
        HWND bar = childByClass(top, L"msctls_trackbar32", std::atoi(arg(3)));
        if (!bar) return fail("no such trackbar");
        std::printf("%ld..%ld step %ld page %ld tics %ld pos %ld\n",
                    static_cast<long>(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0)),
                    static_cast<long>(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0)),
                    static_cast<long>(SendMessageW(bar, TBM_GETLINESIZE, 0, 0)),
                    static_cast<long>(SendMessageW(bar, TBM_GETPAGESIZE, 0, 0)),
                    static_cast<long>(SendMessageW(bar, TBM_GETNUMTICS, 0, 0)),
                    static_cast<long>(SendMessageW(bar, TBM_GETPOS, 0, 0)));
        return 0;
    }
    if (cmd == "keys") {
        HWND c = childByClass(top, wide(arg(3)), std::atoi(arg(4)));
        if (!c) return fail("no such child");
        // Where the keys take a trackbar: done once it is there.
        const auto get = [c](UINT m) { return static_cast<long>(SendMessageW(c, m, 0, 0)); };
        const long low = get(TBM_GETRANGEMIN);
        const long high = get(TBM_GETRANGEMAX);
        long target = get(TBM_GETPOS);
        for (int i = 5; i < argc; ++i) {
            const std::string key = argv[i];
            const WPARAM vk = key == "right"    ? VK_RIGHT
                              : key == "left"   ? VK_LEFT
                              : key == "pageup" ? VK_PRIOR
                                                : VK_NEXT;
            const long step =
                (vk == VK_PRIOR || vk == VK_NEXT) ? get(TBM_GETPAGESIZE) : get(TBM_GETLINESIZE);
            target += (vk == VK_RIGHT || vk == VK_NEXT) ? step : -step;
            target = target < low ? low : target > high ? high : target;
            if (!PostMessageW(c, WM_KEYDOWN, vk, 1) ||
                !PostMessageW(c, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001u)))
                return fail("the key " + key + " could not be posted");
        }
        if (!until([&] { return get(TBM_GETPOS) == target; }, wait))
            return fail("the trackbar stays at " + std::to_string(get(TBM_GETPOS)) +
                        ", the keys lead to " + std::to_string(target));
        return 0;
    }
    if (cmd == "client") {
        RECT r;
        GetClientRect(top, &r);
        std::printf("%ld,%ld\n", r.right, r.bottom);
        return 0;
    }
    if (cmd == "place") {
        RECT r;
        GetWindowRect(top, &r);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(top, MONITOR_DEFAULTTONEAREST), &monitor);
        const RECT& w = monitor.rcWork;
        std::printf("%ld,%ld,%ld,%ld %ld,%ld,%ld,%ld\n", r.left, r.top, r.right - r.left,
                    r.bottom - r.top, w.left, w.top, w.right - w.left, w.bottom - w.top);
        return 0;
    }
    if (cmd == "frame") {
        HWND owner = GetWindow(top, GW_OWNER);
        std::printf("%s %08lx %08lx\n", owner ? utf8(classOf(owner)).c_str() : "-",
                    static_cast<unsigned long>(GetWindowLongW(top, GWL_STYLE)),
                    static_cast<unsigned long>(GetWindowLongW(top, GWL_EXSTYLE)));
        return 0;
    }
    if (cmd == "visible") {
        std::printf("%s%s\n", IsWindowVisible(top) ? "visible" : "hidden",
                    IsIconic(top) ? " iconic" : "");
        return 0;
    }
    if (cmd == "tabwalk") {
        const DWORD thread = GetWindowThreadProcessId(top, nullptr);
        const int n = std::atoi(arg(3));
        for (int i = 0; i <= n; ++i) {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            // A window just shown may not have given its first control the focus yet.
            if (!until(
                    [&] {
                        GetGUIThreadInfo(thread, &info);
                        return info.hwndFocus != nullptr;
                    },
                    wait))
                return fail("no focus");
            HWND f = info.hwndFocus;
            DWORD from = 0;
            DWORD to = 0;
            if (_wcsicmp(classOf(f).c_str(), L"Edit") == 0)
                SendMessageW(f, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
                             reinterpret_cast<LPARAM>(&to));
            std::printf("%s\t%s\t%lu-%lu\t%s\n", utf8(classOf(f)).c_str(), utf8(textOf(f)).c_str(),
                        static_cast<unsigned long>(from), static_cast<unsigned long>(to),
                        (GetWindowLongW(f, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ? "border" : "flat");
            if (i == n) break;
            // Through the program's own queue, where its loop hands keys to the dialog manager.
            PostMessageW(f, WM_KEYDOWN, VK_TAB, 0x000F0001);
            PostMessageW(f, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
            if (!until(
                    [&] {
                        GetGUIThreadInfo(thread, &info);
                        return info.hwndFocus != f;
                    },
                    wait))
                return fail("Tab " + std::to_string(i + 1) + " left the focus on " +
                            utf8(classOf(f)) + " " + utf8(textOf(f)));
        }
        return 0;
    }
    if (cmd == "firstchar" || cmd == "typein" || cmd == "tab") {
        HWND c = childByClass(top, wide(arg(3)), std::atoi(arg(4)));
        if (!c) return fail("no such child");
        const std::wstring text = textOf(c);
        if (cmd == "firstchar") {
            // Scrolled out to the left, a character has its place left of the client area.
            std::size_t first = 0;
            while (first < text.size() &&
                   static_cast<short>(LOWORD(SendMessageW(c, EM_POSFROMCHAR, first, 0))) < 0)
                ++first;
            std::printf("%zu\t%s\n", first, utf8(text.substr(first)).c_str());
            return 0;
        }
        const DWORD thread = GetWindowThreadProcessId(top, nullptr);
        const auto focus = [thread] {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            GetGUIThreadInfo(thread, &info);
            return info.hwndFocus;
        };
        if (cmd == "tab") {
            if (focus() != c) return fail("the control has no focus");
            PostMessageW(c, WM_KEYDOWN, VK_TAB, 0x000F0001);
            PostMessageW(c, WM_KEYUP, VK_TAB, static_cast<LPARAM>(0xC00F0001u));
            if (!until([&] { return focus() != c; }, wait))
                return fail("Tab left the focus where it was");
            return 0;
        }
        RECT r;
        GetClientRect(c, &r);
        const LPARAM centre = MAKELPARAM(r.right / 2, r.bottom / 2);
        PostMessageW(c, WM_LBUTTONDOWN, MK_LBUTTON, centre);
        PostMessageW(c, WM_LBUTTONUP, 0, centre);
        if (!until([&] { return focus() == c; }, wait))
            return fail("the click gave the control no focus");
        // As Ctrl+A would: what is typed replaces the whole text.
        SendMessageW(c, EM_SETSEL, 0, -1);
        const std::wstring typed = wide(arg(5));
        for (wchar_t ch : typed)
            PostMessageW(c, WM_CHAR, ch, 1);
        if (!until([&] { return textOf(c) == typed; }, wait))
            return fail("the typed text did not arrive: " + utf8(textOf(c)));
        return 0;
    }
    if (cmd == "children") {
        listChildren(top);
        return 0;
    }
    if (cmd == "filedialog") {
        // The explorer-style dialog's file name box (cmb13 holding edt1, or edt1 alone).
        HWND box = GetDlgItem(top, 0x47C);
        if (!box) box = GetDlgItem(top, 0x480);
        if (!box) return fail("no file name box");
        const std::wstring file = wide(arg(3));
        SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(file.c_str()));
        PostMessageW(top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(top, IDOK)));
        return 0;
    }
    return fail("unknown command " + cmd);
}
