// shell.cpp: openWithShell, the help command's and the link's way to the
// shell.  shell32 is not imported: loading it (it brings shlwapi, shcore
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
