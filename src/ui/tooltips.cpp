// tooltips.cpp: the one tooltip control of the dialog and its sixteen tools,
// the setting controls and the two push buttons.  Set up once when the
// dialog opens; afterwards the control shows and hides the tips by itself.
#include <windows.h>
// after windows.h, which it builds on
#include <commctrl.h>

#include "resource.h"
#include "ui.h"

// The record the tooltip control is given: the whole structure, lParam and
// lpReserved included.
static_assert(sizeof(TOOLINFOA) == 48, "TOOLINFOA must be the 48-byte record");

HWND tooltipHandle;

void addTooltip(int id, const char* description) {
    TOOLINFOA tool = {};
    tool.cbSize = sizeof(TOOLINFOA);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialogHandle;
    tool.lpszText = const_cast<char*>(description);
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(dialogHandle, id));
    SendMessageA(tooltipHandle, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

void createTooltips() {
    // The dialog as parent makes it the owner; the control adds its pop-up
    // styles itself.
    tooltipHandle = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                                    0, 0, dialogHandle, nullptr, nullptr, nullptr);
    if (tooltipHandle != nullptr) {
        // 250 pixels at 96 DPI, as many more as the dialog's DPI gives its text.
        SendMessageA(tooltipHandle, TTM_SETMAXTIPWIDTH, 0,
                     MulDiv(250, static_cast<int>(windowDpi(dialogHandle)), 96));
        SendMessageA(tooltipHandle, TTM_SETDELAYTIME, TTDT_AUTOPOP, 10000);
        addTooltip(IDC_ENABLE,
                   "Enable these settings and the other features of the patch - note the patch's "
                   "in-game menu options will reset to defaults if it is disabled");
        addTooltip(
            IDC_RESOLUTION,
            "A custom resolution and aspect ratio, which will replace the 1600 x 1200 option");
        addTooltip(IDC_ACTIVATE, "Activate the custom resolution in the config");
        addTooltip(IDC_MAXFPS,
                   "The maximum frames per second, which also determines how frequently your "
                   "input is sent to a server");
        addTooltip(IDC_AUTOFOV,
                   "Automatically adjust the FOV to maintain the same vertical view with any "
                   "aspect ratio");
        addTooltip(IDC_CONSOLENOBACK,
                   "Remove the console background image to make the text easier to read");
        addTooltip(IDC_CONSOLEOVERLAY,
                   "The maximum number of lines of console text to overlay at the top of the "
                   "screen");
        addTooltip(IDC_CONSOLEWIDTH, "The maximum number of characters per line of console text");
        addTooltip(IDC_CHATLINES,
                   "The maximum number of lines of text to display in the chat area");
        addTooltip(IDC_SHOWGUN, "Make your gun visible with any FOV setting, not only up to 90");
        addTooltip(IDC_MENUDARKEN,
                   "Darken the backgound when using menus to make them easier to read");
        addTooltip(IDC_DLRATE,
                   "The maximum speed (in KB/s) to download files from servers at (0 = no limit)");
        addTooltip(IDC_SEETHRUGRAPH, "Make the netgraph/timegraph background transparent");
        addTooltip(IDC_BLOCKF12,
                   "Prevent the F12 key being used to close Tarvole (F10 or Alt+F4 can be used "
                   "instead)");
        addTooltip(IDC_APPLY, "Apply the settings");
        addTooltip(IDCANCEL, "Exit without applying the settings");
    }
}
