// entry.cpp: the process entry, which calls WinMain and ends the process.
// It is the program's own, not the runtime's start-up code: the program
// takes no arguments, has no static constructors, thread-local data or
// data imports, and leaves no stream open, so that code (about 10 KiB with
// its unwind tables and sections) would do nothing for it; msvcrt.dll sets
// itself up as it is loaded.  The test and benchmark builds of main.cpp,
// whose own code needs the runtime, keep its start-up code instead.
#include <windows.h>

// The linker's default entry of a GUI program.  ExitProcess ends every
// thread, the start-up worker's too, as the runtime's exit would.
extern "C" void WinMainCRTStartup() {
    ExitProcess(
        static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWDEFAULT)));
}
