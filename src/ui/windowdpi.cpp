// windowdpi.cpp: the DPI that a window is laid out at and the system's
// sizes for it.  With the manifest's per-monitor awareness a window takes
// the DPI of its monitor, which Windows 10 1607 and later give through
// GetDpiForWindow and GetSystemMetricsForDpi; earlier systems know only the
// system DPI, in which GetSystemMetrics and the screen's LOGPIXELSX answer.
// Both calls are looked up, as they are missing there.
#include "ui.h"

namespace {

FARPROC user32Function(const char* name) {
    return GetProcAddress(GetModuleHandleA("user32.dll"), name);
}

}  // namespace

unsigned windowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    FARPROC found = user32Function("GetDpiForWindow");
    unsigned dpi = 0;
    if (found != nullptr)
        dpi = reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(found))(window);
    if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<unsigned>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi != 0 ? dpi : 96;
}

int systemMetricForDpi(int index, unsigned dpi) {
    using GetSystemMetricsForDpiCall = int(WINAPI*)(int, UINT);
    FARPROC found = user32Function("GetSystemMetricsForDpi");
    return found != nullptr ? reinterpret_cast<GetSystemMetricsForDpiCall>(
                                  reinterpret_cast<void*>(found))(index, dpi)
                            : GetSystemMetrics(index);
}
