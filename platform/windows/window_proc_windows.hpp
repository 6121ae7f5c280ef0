// Exchanging a window's procedure the way the subclassing of both programs does it: the ANSI
// SetWindowLong call of the system's word size.
#pragma once

#include <windows.h>

namespace kw {

// Installs `proc` and gives the procedure it replaced (0 on failure).
LONG_PTR exchangeWindowProc(HWND window, LONG_PTR proc);

}  // namespace kw
