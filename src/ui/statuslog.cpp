// statuslog.cpp: StatusLog::report, the status list at the top of the
// dialog.  Each line goes to the end and the list scrolls so that the newest
// line is in view.  Lines reported while the start-up worker runs, before
// the list exists, are held and added in their order once it is done.
#include <cstring>

#include "platform.h"
#include "ui.h"

namespace {

// The held lines, one after another with their terminators.  The start-up
// reports a handful of short lines; one that no longer fits is not kept.
// In .bss by name, as the display modes are (displaymodes_win32.cpp).
__attribute__((section(".bss"))) char heldLines[4096];
size_t heldLength = 0;
bool holdingLines = false;

LRESULT addLine(HWND list, const char* text) {
    return SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

void scrollTo(HWND list, LRESULT index) {
    SendMessageA(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}

}  // namespace

void holdStatusLines() { holdingLines = true; }

// The list scrolls once, to the last of them.
void showHeldStatusLines(HWND list) {
    holdingLines = false;
    LRESULT last = -1;
    for (size_t at = 0; at < heldLength; at += std::strlen(heldLines + at) + 1)
        last = addLine(list, heldLines + at);
    if (heldLength > 0) scrollTo(list, last);
    heldLength = 0;
}

void StatusLog::report(const char* text) {
    if (holdingLines) {
        size_t size = std::strlen(text) + 1;
        if (size <= sizeof heldLines - heldLength) {
            std::memcpy(heldLines + heldLength, text, size);
            heldLength += size;
        }
    } else {
        scrollTo(statusListHandle, addLine(statusListHandle, text));
    }
}
