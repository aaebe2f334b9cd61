// main.cpp: WinMain of patchconfig.exe, which runs the one modal dialog
// until it is closed.
#include "ui.h"

namespace {

// Libraries that the system loads by name on the program's behalf, such as
// uxtheme when the common controls draw their first control, are searched
// for in the program's folder first: the game folder, where mod packs drop
// libraries.  Restricting the search to the system folder keeps their code
// out of the process.  The call came with an update of Windows 7, so it is
// looked up rather than imported; where it is missing the search stays.
void restrictLibrarySearch() {
    using SetDefaultDirectories = BOOL(WINAPI*)(DWORD);
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (found != nullptr)
        reinterpret_cast<SetDefaultDirectories>(reinterpret_cast<void*>(found))(
            LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    restrictLibrarySearch();
    instanceHandle = instance;
    DialogBoxIndirectParamA(instance, dialogTemplate(), nullptr, ConfigDialogProc, 0);
    return 0;
}
