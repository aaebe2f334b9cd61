// dialogshot.cpp: writes a picture of the open Tarvole Patch Config dialog,
// as it stands on the screen, to a BMP file, for scripts/screenshot.
//   dialogshot OUTPUT.bmp
// Waits up to 30 s for the dialog; exits 1 when it does not show.  It must
// run in the dialog's Wine desktop to find it.
#include <windows.h>

#include <cstdio>
#include <string>

#include "bmp_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dialogshot OUTPUT.bmp\n");
        return 2;
    }
    HWND dialog = nullptr;
    for (int i = 0; i < 300 && !dialog; ++i) {
        dialog = FindWindowA("#32770", "Tarvole Patch Config");
        if (!dialog || !IsWindowVisible(dialog)) {
            dialog = nullptr;
            Sleep(100);
        }
    }
    if (!dialog) {
        std::fprintf(stderr, "dialogshot: no dialog\n");
        return 1;
    }
    SetForegroundWindow(dialog);
    RedrawWindow(dialog, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    Sleep(1500);  // let it paint, frame included

    RECT rect{};
    GetWindowRect(dialog, &rect);
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    // Written under another name and renamed, so that a script waiting for
    // the file never reads half of it.
    std::string partial = std::string(argv[1]) + ".part";
    bool ok = writeBmpFile(screen, rect.left, rect.top, width, height, partial.c_str()) &&
              MoveFileExA(partial.c_str(), argv[1], MOVEFILE_REPLACE_EXISTING);
    ReleaseDC(nullptr, screen);
    std::printf("%dx%d\n", width, height);
    return ok ? 0 : 1;
}
