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

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

void createTooltips();
void addTooltip(int id, const char* description);
