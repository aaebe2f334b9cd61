// shell.cpp: openWithShell, the help command's and the link's way to the
// shell, and loadSystemLibrary, by which the program loads the system
// libraries that it does not import.  shell32 is one: loading it (it brings
// shlwapi, shcore and more) cost every start milliseconds before WinMain,
// for two commands that most starts never give.  It is loaded at the first
// of them, as advapi32 is for the registry, and stays loaded: the shell may
// go on with a request after the call.
#include "ui.h"

namespace {

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

ShellExecuteFunction shellExecute = nullptr;

// Looked up again at a later call when it failed.
void loadShell() {
    HMODULE shell32 = loadSystemLibrary(L"shell32.dll");
    FARPROC found = shell32 != nullptr ? GetProcAddress(shell32, "ShellExecuteW") : nullptr;
    shellExecute = reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void*>(found));
}

}  // namespace

// By full path, so that no library of the game folder stands in for it.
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

void openWithShell(HWND owner, const wchar_t* target) {
    if (shellExecute == nullptr) loadShell();
    if (shellExecute != nullptr)
        shellExecute(owner, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
}
