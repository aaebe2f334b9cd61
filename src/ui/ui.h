// ui.h: the Windows side of the program, shared by WinMain, the dialog
// procedure, the tooltips and the Win32 realisation of platform.h.
#pragma once

#include <windows.h>

// The instance handle, stored by WinMain before the dialog is created; the
// window icons are loaded from it.
extern HINSTANCE instanceHandle;

// The dialog handle, stored by keepDialog as the first step of
// WM_INITDIALOG and never cleared.
extern HWND dialogHandle;

// The resolution list and the status list of the dialog, looked up by
// keepDialog together with the dialog handle.
extern HWND resolutionListHandle;
extern HWND statusListHandle;

// The tooltip control, created by createTooltips; null when that failed.
extern HWND tooltipHandle;

// Starts reading the display modes for the resolution list in a thread of
// their own, once; readDisplayMode waits for it (displaymodes_win32.cpp).
void startReadingDisplayModes();

// Opens `target` (a file of the working directory or a web address) with
// the shell's "open" verb; shell32 is loaded at the first call (shell.cpp).
void openWithShell(HWND owner, const wchar_t* target);
// The library `name` (at most 14 characters) of the system folder; null
// when it cannot be loaded.
HMODULE loadSystemLibrary(const wchar_t* name);

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void createTooltips();
void addTooltip(int id, const char* description);
