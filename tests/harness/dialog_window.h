// dialog_window.h: finds the visible dialog of another process, for the
// end-to-end harness and the startup benchmark.
#pragma once

#include <windows.h>

// The first visible top-level dialog (class #32770) of the process, or null.
HWND findVisibleDialog(DWORD processId);
