// startupwork.cpp: the start-up's work that needs none of the dialog's
// controls: the reads of the configuration flow (game folder, custom
// resolution line, patch.cfg), the display modes and the window icons.  A
// worker thread does it while the dialog manager creates the controls: it
// starts with the dialog's first message, WM_SETFONT, before any control
// exists, and WM_INITDIALOG waits for it before anything else.  Where the
// thread cannot be created, the wait does the same work itself.  Either
// way the status lines of the reads, held until then, go to the status
// list in their order, and the flow is told that the reads are done, so the
// dialog is filled from the same results whichever way they were made.
#include "ui.h"

#include "resource.h"

namespace {

HANDLE worker = nullptr;

void doStartupWork() {
    readConfiguration();
    readDisplayModesAhead();
    loadWindowIcons();
}

DWORD WINAPI runWorker(void*) {
    doStartupWork();
    return 0;
}

}  // namespace

void startStartupWork() {
    if (worker == nullptr) {
        holdStatusLines();
        worker = CreateThread(nullptr, 0, runWorker, nullptr, 0, nullptr);
    }
}

ConfigurationReads finishStartupWork(HWND dialog) {
    if (worker != nullptr) {
        WaitForSingleObject(worker, INFINITE);
        CloseHandle(worker);
        worker = nullptr;
    } else {
        holdStatusLines();
        doStartupWork();
    }
    showHeldStatusLines(GetDlgItem(dialog, IDC_STATUS));
    return ConfigurationReads::doneAhead;
}
