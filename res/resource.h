// resource.h: ids of the dialog template, its controls and the icon, shared
// by the resource script and the code.  Kept by hand.
#ifndef RESOURCE_H
#define RESOURCE_H

#define IDD_CONFIG 1000
#define IDI_APP 101

#define IDC_STATUS 20
#define IDC_APPLY 4
#define IDC_MAXFPS 1005
#define IDC_RESOLUTION 1006
#define IDC_AUTOFOV 1007
#define IDC_CONSOLEOVERLAY 1008
#define IDC_SHOWGUN 1010
#define IDC_SEETHRUGRAPH 1011
#define IDC_ENABLE 1012
#define IDC_LINK 1013
#define IDC_DLRATE 1014
#define IDC_CONSOLEWIDTH 1015
#define IDC_ACTIVATE 1016
#define IDC_CONSOLENOBACK 1017
#define IDC_MENUDARKEN 1018
#define IDC_BLOCKF12 1019
#define IDC_CHATLINES 1020

#endif
