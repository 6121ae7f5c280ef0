/*
 * Sets a window's procedure with the call that fits the build's pointer size.
 */
#include "platform/windows/window_proc_windows.hpp"

namespace kw {

LONG_PTR exchangeWindowProc(HWND window, LONG_PTR proc) {
#ifdef _WIN64
    return SetWindowLongPtrA(window, GWLP_WNDPROC, proc);
#else
    return SetWindowLongA(window, GWL_WNDPROC, proc);
#endif
}

}  // namespace kw
