// statuslog.cpp: StatusLog::report, the status list at the top of the
// dialog.  Each line goes to the end and the list scrolls so that the newest
// line is in view.
#include "platform.h"
#include "ui.h"

void StatusLog::report(const char* text) {
    LRESULT index = SendMessageA(statusListHandle, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageA(statusListHandle, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
}
