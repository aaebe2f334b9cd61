// dialog_window.h: finds the visible dialog of another process, for the
// end-to-end harness, the startup benchmark and the copy of the program in
// another prefix (tests/settings/other_prefix_copy.cpp).
#pragma once

#include <windows.h>

// The first visible top-level dialog (class #32770) of the process, or null.
HWND findVisibleDialog(DWORD processId);
