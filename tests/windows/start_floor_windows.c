/* The least a Win32 program with a window does before its first port write: make and show one
 * window, then load the port driver's library beside the program and write one byte through it.
 * The yardstick of scripts/measure-windows's start figure; it runs until its window is closed. */
#include <windows.h>

typedef void(__stdcall* WriteFunction)(int, unsigned char);

static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    (void)previous;
    (void)commandLine;
    WNDCLASSW windowClass = {0};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = L"StartFloor";
    if (!RegisterClassW(&windowClass)) return 1;
    HWND window = CreateWindowExW(0, L"StartFloor", L"Startboden", WS_OVERLAPPEDWINDOW,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 320, 200, NULL, NULL, instance,
                                  NULL);
    if (!window) return 1;
    ShowWindow(window, show);
    UpdateWindow(window);

    /* From the program's folder only, as Kanalwerk takes it. */
    HMODULE driver = LoadLibraryExW(L"dlportio.dll", NULL, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!driver) return 1;
    WriteFunction write =
        (WriteFunction)(void (*)(void))GetProcAddress(driver, "DlPortWritePortUchar");
    if (!write) return 1;
    write(0x378, 0);

    MSG message;
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
