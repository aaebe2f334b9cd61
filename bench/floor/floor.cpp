// floor.cpp: the floor of the startup benchmark.  An empty modal dialog with
// the same template style, font and manifest as patchconfig.exe, built with
// the same flags, so that the benchmark can tell how much of patchconfig's
// start-up time is its own work rather than the platform's.  Linked with
// patchconfig.exe's resources instead of floor.rc it is template_floor.exe:
// the real dialog with all its controls and none of the program's work.
#include <windows.h>

namespace {

INT_PTR CALLBACK FloorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    INT_PTR handled = FALSE;
    if (message == WM_INITDIALOG) {
        handled = TRUE;
    } else if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        DestroyWindow(dialog);
    }
    return handled;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    DialogBoxParamA(instance, MAKEINTRESOURCEA(1000), nullptr, FloorDialogProc, 0);
    return 0;
}
