// firstframe.cpp: the capturing half of firstframe.exe and
// firstframe_initdialog.exe, builds of patchconfig.exe for the first-frame
// test.  Both are the program's own objects; the linker (--wrap,
// tests/dialog/CMakeLists.txt) puts capturingDialogProc in front of
// ConfigDialogProc.  At the dialog's first paint it has every pending paint
// of the dialog and its controls done at once, before any other message is
// handled, and writes what the window then shows, frame included, to
// OUT.bmp, the rows of the resolution list and the status lines to
// OUT.txt and the window's activation and focus to OUT.state; then it
// closes the dialog.
//   firstframe OUT
// firstframe_initdialog.exe (FIRSTFRAME_INITDIALOG) does all of the
// start-up on the dialog's thread: it imports shell32, which the loader
// then loads before WinMain, and its dialog procedure is not given
// WM_SETFONT, so no worker starts and WM_INITDIALOG does the reads, the
// display modes and the icons itself.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bmp_file.h"
#include "resource.h"

#ifdef FIRSTFRAME_INITDIALOG
#include <shellapi.h>

// The import that makes the loader load shell32 at the start.
__attribute__((used)) const void* const importedShellFunction =
    reinterpret_cast<const void*>(&ShellExecuteW);
const bool kWithoutWorker = true;
#else
const bool kWithoutWorker = false;
#endif

INT_PTR CALLBACK realConfigDialogProc(HWND, UINT, WPARAM,
                                      LPARAM) __asm__("___real__Z16ConfigDialogProcP6HWND__jjl@16");
INT_PTR CALLBACK capturingDialogProc(HWND, UINT, WPARAM,
                                     LPARAM) __asm__("___wrap__Z16ConfigDialogProcP6HWND__jjl@16");

namespace {

bool initialised = false;
bool captured = false;

// The window as it stands, frame included, as a 24-bit bottom-up BMP.
bool writePicture(HWND dialog, const std::string& path) {
    RECT rect{};
    GetWindowRect(dialog, &rect);
    HDC window = GetWindowDC(dialog);
    bool ok =
        writeBmpFile(window, 0, 0, rect.right - rect.left, rect.bottom - rect.top, path.c_str());
    ReleaseDC(dialog, window);
    return ok;
}

// The resolution list's rows (label, key) with the selected one marked,
// then the status lines.
bool writeRows(HWND dialog, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    HWND list = GetDlgItem(dialog, IDC_RESOLUTION);
    int count = static_cast<int>(SendMessageA(list, CB_GETCOUNT, 0, 0));
    int selected = static_cast<int>(SendMessageA(list, CB_GETCURSEL, 0, 0));
    for (int i = 0; out && i < count; ++i) {
        char label[128] = {};
        SendMessageA(list, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(label));
        unsigned long key = static_cast<unsigned long>(SendMessageA(list, CB_GETITEMDATA, i, 0));
        std::fprintf(out, "%s\t%08lx%s\n", label, key, i == selected ? "\tselected" : "");
    }
    HWND status = GetDlgItem(dialog, IDC_STATUS);
    int lines = static_cast<int>(SendMessageA(status, LB_GETCOUNT, 0, 0));
    for (int i = 0; out && i < lines; ++i) {
        char line[256] = {};
        SendMessageA(status, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
        std::fprintf(out, "status\t%s\n", line);
    }
    bool ok = out && std::fclose(out) == 0;
    return ok;
}

// What of the picture is the platform's doing and may come at another
// moment from start to start: whether the dialog is already the active
// window (the caption's colours), and which control has the focus.
bool writeState(HWND dialog, const std::string& path) {
    FILE* out = std::fopen(path.c_str(), "wb");
    HWND focus = GetFocus();
    bool ok = out &&
              std::fprintf(out, "active %d, foreground %d, focus %d\n", GetActiveWindow() == dialog,
                           GetForegroundWindow() == dialog, focus ? GetDlgCtrlID(focus) : 0) > 0;
    if (out) ok = std::fclose(out) == 0 && ok;
    return ok;
}

void capture(HWND dialog) {
    // The paints that showing the dialog made pending, all of them now:
    // the frame, the dialog's background and every control.
    RedrawWindow(dialog, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    std::string out = __argc > 1 ? __argv[1] : "firstframe";
    bool ok = writePicture(dialog, out + ".bmp") && writeRows(dialog, out + ".txt") &&
              writeState(dialog, out + ".state");
    if (!ok) std::remove((out + ".bmp").c_str());
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
}

}  // namespace

INT_PTR CALLBACK capturingDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (message == WM_PAINT && initialised && !captured) {
        captured = true;
        capture(dialog);
    } else if (!(message == WM_SETFONT && kWithoutWorker)) {
        result = realConfigDialogProc(dialog, message, wParam, lParam);
    }
    if (message == WM_INITDIALOG) initialised = true;
    return result;
}
