// shell.cpp: openWithShell, the help command's and the link's way to the
// shell.  The program does not import shell32: loading it (it brings
// shlwapi, shcore and more) cost every start milliseconds before WinMain,
// for two commands that most starts never give.  It is loaded from the
// system folder, as advapi32 is for the registry, at the first of them,
// and stays loaded: the shell may go on with a request after the call.
#include "ui.h"

namespace {

using ShellExecuteFunction = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);

HMODULE shell32 = nullptr;
ShellExecuteFunction shellExecute = nullptr;

// Looked up again at a later call when it failed.
void loadShell() {
    wchar_t path[MAX_PATH + 16];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    if (length > 0 && length < MAX_PATH) {
        lstrcpyW(path + length, L"\\shell32.dll");
        shell32 = LoadLibraryW(path);
    }
    FARPROC found = shell32 != nullptr ? GetProcAddress(shell32, "ShellExecuteW") : nullptr;
    shellExecute = reinterpret_cast<ShellExecuteFunction>(reinterpret_cast<void*>(found));
}

}  // namespace

void openWithShell(HWND owner, const wchar_t* target) {
    if (shellExecute == nullptr) loadShell();
    if (shellExecute != nullptr)
        shellExecute(owner, L"open", target, nullptr, nullptr, SW_SHOWNORMAL);
}
