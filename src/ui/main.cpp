// main.cpp: the process entry of patchconfig.exe, which runs the one modal
// dialog until it is closed.
#include "resource.h"
#include "ui.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    instanceHandle = instance;
    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_CONFIG), nullptr, ConfigDialogProc, 0);
    return 0;
}
