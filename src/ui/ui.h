// ui.h: the Windows side of the program, shared by WinMain, the dialog
// procedure, the tooltips and the Win32 realisation of platform.h.
#pragma once

#include <windows.h>

#include "configuration/configuration.h"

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

// The start-up worker (startupwork.cpp): started at the dialog's first
// message; waited for at the start of WM_INITDIALOG, or its work done there
// when it could not start, its held status lines then added to the
// dialog's status list.  The configuration's reads are then done.
void startStartupWork();
ConfigurationReads finishStartupWork(HWND dialog);
// Its parts.  The desktop size and all the display modes, for
// readDesktopSize and readDisplayMode to give from memory
// (src/win32/displaymodes_win32.cpp).
void readDisplayModesAhead();
// Both window icons from the instance at the system's DPI (configdialog.cpp).
void loadWindowIcons();
// Status lines reported from holdStatusLines on wait until
// showHeldStatusLines adds them to the status list `list` (statuslog.cpp).
void holdStatusLines();
void showHeldStatusLines(HWND list);

// Opens `target` (a file by its full path, or a web address) with
// the shell's "open" verb; shell32 is loaded at the first call (shell.cpp).
void openWithShell(HWND owner, const wchar_t* target);
// Opens the working folder's patch.txt by its full path (shell.cpp).
void openReadMe(HWND owner);
// The library `name` (at most 14 characters) of the system folder; null
// when it cannot be loaded (src/win32/systemlibrary.cpp).
HMODULE loadSystemLibrary(const wchar_t* name);

// The DPI that `window` is laid out at, and a system metric at a DPI
// (windowdpi.cpp).
unsigned windowDpi(HWND window);
int systemMetricForDpi(int index, unsigned dpi);

// Gives every label of the dialog whose text does not fit the room it needs
// beside or below it (labelfit.cpp).
void fitLabelsToTexts(HWND dialog);

// The template IDD_CONFIG of the instance, in a smaller font where the
// dialog would be taller than the work area (dialogtemplate.cpp).
const DLGTEMPLATE* dialogTemplate();

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void createTooltips();
void addTooltip(int id, const char* description);
