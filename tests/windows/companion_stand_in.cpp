// A Ruhewacht that never listens, for the cases where the handoff must not complete: it neither
// makes a window nor reads messages. Built twice: one waits until it is ended, the other
// (KW_ENDS_AT_ONCE) ends at once as a crash would.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
#ifdef KW_ENDS_AT_ONCE
    return 3;
#else
    Sleep(INFINITE);
    return 0;
#endif
}
