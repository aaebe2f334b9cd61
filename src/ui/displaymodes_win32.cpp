// displaymodes_win32.cpp: the display modes of the current display, read for
// the resolution list by a worker thread while the dialog creates its
// controls.  Under Wine every EnumDisplaySettingsA call is a round trip of
// up to half a millisecond, and a virtual desktop reports forty and more
// modes.  The thread starts with the dialog's first message, WM_SETFONT,
// before its controls exist; the fill's first read, in WM_INITDIALOG, waits
// for it, so the list is whole before the dialog is first shown, with the
// same modes in the same order as read on the dialog's own thread.
#include "platform.h"
#include "ui.h"

namespace {

// Room for the modes of a large display (one per size, colour depth and
// refresh rate).  Modes past it are read at the fill itself, on the
// dialog's thread: the enumeration keeps its cache for the process.
constexpr int kModeCapacity = 1024;
struct Mode {
    int32_t width;
    int32_t height;
};
// In .bss by name: with -fdata-sections MinGW's compiler puts zero-filled
// data into .data, where these 8 KiB would be bytes of the file.
__attribute__((section(".bss"))) Mode modes[kModeCapacity];

// Written by the worker alone until it ends; read after it has been waited for.
int modeCount = 0;
bool modesEnded = false;

bool modeReaderStarted = false;
HANDLE modeReader = nullptr;

// The record's size fields are set before every call, as the call may
// change them.
bool enumerateMode(int index, int32_t* width, int32_t* height) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof(DEVMODEA);
    mode.dmDriverExtra = 0;
    bool found = EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &mode) != FALSE;
    if (found) {
        *width = static_cast<int32_t>(mode.dmPelsWidth);
        *height = static_cast<int32_t>(mode.dmPelsHeight);
    }
    return found;
}

DWORD WINAPI readModes(void*) {
    int count = 0;
    bool ended = false;
    while (count < kModeCapacity && !ended) {
        ended = !enumerateMode(count, &modes[count].width, &modes[count].height);
        if (!ended) ++count;
    }
    modeCount = count;
    modesEnded = ended;
    return 0;
}

// Waits for the worker, once; nothing to wait for when it never started.
void finishReadingDisplayModes() {
    if (modeReader != nullptr) {
        WaitForSingleObject(modeReader, INFINITE);
        CloseHandle(modeReader);
        modeReader = nullptr;
    }
}

}  // namespace

// Where the thread cannot be created, the modes are read at the fill.
void startReadingDisplayModes() {
    if (!modeReaderStarted) {
        modeReaderStarted = true;
        modeReader = CreateThread(nullptr, 0, readModes, nullptr, 0, nullptr);
    }
}

bool readDisplayMode(int index, int32_t* width, int32_t* height) {
    finishReadingDisplayModes();
    bool found = false;
    if (index < modeCount) {
        *width = modes[index].width;
        *height = modes[index].height;
        found = true;
    } else if (!modesEnded) {
        found = enumerateMode(index, width, height);
    }
    return found;
}
