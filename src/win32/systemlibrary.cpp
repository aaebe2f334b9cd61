// systemlibrary.cpp: loadSystemLibrary, by which the program loads the
// system libraries that it does not import (shell32 for the help command
// and the link, advapi32 for the registry under Wine) by their full path
// in the system folder, so that no library of the game folder stands in
// for them.
#include "ui.h"

HMODULE loadSystemLibrary(const wchar_t* name) {
    wchar_t path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    HMODULE library = nullptr;
    if (length > 0 && length < MAX_PATH) {
        path[length] = L'\\';
        lstrcpyW(path + length + 1, name);
        library = LoadLibraryW(path);
    }
    return library;
}
