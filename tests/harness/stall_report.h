// stall_report.h: what the harness prints when it gives up waiting for a
// program, so that a stall that shows once in a hundred runs can be told
// apart afterwards: the program's own state, its top-level windows, and a
// backtrace of each of its threads taken by Wine's debugger, with the
// processes of the prefix (a Wine server that no longer answers leaves
// the debugger without them).
#pragma once

#include <windows.h>

namespace harness {

// Prints the report on the test's standard output; `why` heads it.
void reportStall(HANDLE process, DWORD processId, const char* why);

}  // namespace harness
