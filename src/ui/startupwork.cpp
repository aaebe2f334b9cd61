// startupwork.cpp: the start-up's work that needs none of the dialog's
// controls, done by a worker thread while the dialog manager creates them:
// the reads of the configuration flow (game folder, custom resolution line,
// patch.cfg), the display modes and the window icons.  It starts with the
// dialog's first message, WM_SETFONT, before any control exists, and
// WM_INITDIALOG waits for it before anything else, so the dialog is filled
// from the same results as when that work is done there, and its status
// lines, held until the status list is known, come in the same order.
// Where the thread cannot be created, WM_INITDIALOG does all of it itself.
#include "configuration/configuration.h"
#include "ui.h"

namespace {

HANDLE worker = nullptr;

DWORD WINAPI doStartupWork(void*) {
    readConfigurationAhead();
    readDisplayModesAhead();
    loadWindowIcons();
    return 0;
}

}  // namespace

void startStartupWork() {
    if (worker == nullptr) {
        holdStatusLines();
        worker = CreateThread(nullptr, 0, doStartupWork, nullptr, 0, nullptr);
        if (worker == nullptr) showHeldStatusLines();
    }
}

void finishStartupWork() {
    if (worker != nullptr) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
        worker = nullptr;
    }
}
