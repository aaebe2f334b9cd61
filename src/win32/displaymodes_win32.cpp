// displaymodes_win32.cpp: the desktop size and the display modes of the
// current display for the resolution list.  Under Wine every EnumDisplaySettingsA call is a round
// trip of up to half a millisecond, and a virtual desktop reports forty and
// more modes, so the start-up worker (startupwork.cpp) reads them all
// ahead, while the dialog creates its controls; readDisplayMode then gives
// them from memory, in the order read.  Without that read ahead, each is
// read at the fill.
//
// The desktop size is the current display mode's.  GetSystemMetrics would
// give it in the pixels of the program's DPI: where Windows (8.1 and later)
// or Wine 10 scales a program that it takes for DPI-unaware, 1536 x 864 for
// a 1920 x 1080 desktop at 125 %, a size that is no mode of the display.
// EnumDisplaySettingsA does not take part in that scaling; GetSystemMetrics
// stays for a display whose current mode cannot be read.
#include "platform.h"
#include "ui.h"

namespace {

// Room for the modes of a large display (one per size, colour depth and
// refresh rate).  Modes past it are read at the fill itself: the
// enumeration keeps its cache for the process.
constexpr int kModeCapacity = 1024;
struct Mode {
    int32_t width;
    int32_t height;
};
// In .bss by name: with -fdata-sections MinGW's compiler puts zero-filled
// data into .data, where these 8 KiB would be bytes of the file.
__attribute__((section(".bss"))) Mode modes[kModeCapacity];

// Written by the read ahead; read at the fill, after the worker has been
// waited for.
int modeCount = 0;
bool modesEnded = false;
Mode desktop = {0, 0};

// The record's size fields are set before every call, as the call may
// change them.
bool enumerateMode(DWORD index, int32_t* width, int32_t* height) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof(DEVMODEA);
    mode.dmDriverExtra = 0;
    bool found = EnumDisplaySettingsA(nullptr, index, &mode) != FALSE;
    if (found) {
        *width = static_cast<int32_t>(mode.dmPelsWidth);
        *height = static_cast<int32_t>(mode.dmPelsHeight);
    }
    return found;
}

void readDesktopMode() {
    if (!enumerateMode(ENUM_CURRENT_SETTINGS, &desktop.width, &desktop.height) ||
        desktop.width <= 0 || desktop.height <= 0) {
        desktop.width = GetSystemMetrics(SM_CXSCREEN);
        desktop.height = GetSystemMetrics(SM_CYSCREEN);
    }
}

}  // namespace

void readDisplayModesAhead() {
    readDesktopMode();
    int count = 0;
    bool ended = false;
    while (count < kModeCapacity && !ended) {
        ended =
            !enumerateMode(static_cast<DWORD>(count), &modes[count].width, &modes[count].height);
        if (!ended) ++count;
    }
    modeCount = count;
    modesEnded = ended;
}

bool readDisplayMode(int index, int32_t* width, int32_t* height) {
    bool found = false;
    if (index < modeCount) {
        *width = modes[index].width;
        *height = modes[index].height;
        found = true;
    } else if (!modesEnded) {
        found = enumerateMode(static_cast<DWORD>(index), width, height);
    }
    return found;
}

void readDesktopSize(int32_t* width, int32_t* height) {
    if (desktop.width == 0) readDesktopMode();
    *width = desktop.width;
    *height = desktop.height;
}
