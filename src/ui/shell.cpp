// shell.cpp: openWithShell, the help command's and the link's way to the
// shell, and openReadMe, the help command's target.  shell32 is not imported: loading it (it brings shlwapi, shcore
// and more) cost every start milliseconds before WinMain, for two commands
// that most starts never give.  It is loaded from the system folder at the
// first of them (loadSystemLibrary), as advapi32 is for the registry, and
// stays loaded: the shell may go on with a request after the call.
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

void openWithShell(HWND owner, const wchar_t* target) {
    if (shellExecute == nullptr) loadShell();
    if (shellExecute != nullptr)
        shellExecute(owner, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
}

// By its full path: the shell resolves a relative name against the
// program's folder first, and a program kept in a folder of its own beside
// another patch.txt would open that one.  Nothing opens when the working
// folder cannot be read.
void openReadMe(HWND owner) {
    wchar_t path[MAX_PATH + 16];
    DWORD length = GetCurrentDirectoryW(MAX_PATH, path);
    if (length > 0 && length < MAX_PATH) {
        if (path[length - 1] != L'\\') path[length++] = L'\\';
        lstrcpyW(path + length, L"patch.txt");
        openWithShell(owner, path);
    }
}
