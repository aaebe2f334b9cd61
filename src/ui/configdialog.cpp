// configdialog.cpp: ConfigDialogProc, the procedure of the configuration
// dialog.  It starts the start-up worker as the dialog is created, hands
// the opening and Apply to the configuration flow, sets up the tooltips,
// the window icons and the window menu's help entry, and opens the read-me
// and the web site through the shell; everything else is left to the
// dialog manager.
#include <windows.h>
// after windows.h, which it builds on
#include <commctrl.h>

#include "resource.h"
#include "ui.h"

HINSTANCE instanceHandle;

namespace {

// "&" marks the entry's access key: Alt+Space, then H.
const char kHelpMenuText[] = "&Help (patch.txt)";

// The window icons and the sizes they were loaded at: null where an image
// could not be loaded.  Windows shows the small one in the title bar and
// the big one in Alt+Tab and the taskbar, each at the size of its system
// metric at the window's DPI, which the icon group holds an image of.
struct WindowIcon {
    HANDLE icon;
    int width, height;
};
WindowIcon smallWindowIcon = {nullptr, 0, 0};
WindowIcon bigWindowIcon = {nullptr, 0, 0};

void loadWindowIcon(WindowIcon& icon, int width, int height) {
    if (icon.icon == nullptr || icon.width != width || icon.height != height) {
        icon.icon =
            LoadImageA(instanceHandle, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, width, height, 0);
        icon.width = width;
        icon.height = height;
    }
}

void setWindowIcon(HWND dialog, WPARAM which, HANDLE icon) {
    if (icon != nullptr) SendMessageA(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
}

// The icons at the dialog's DPI: those loaded ahead at the system's DPI
// serve unless the dialog opened on a monitor of another DPI.
void setWindowIcons(HWND dialog) {
    unsigned dpi = windowDpi(dialog);
    loadWindowIcon(smallWindowIcon, systemMetricForDpi(SM_CXSMICON, dpi),
                   systemMetricForDpi(SM_CYSMICON, dpi));
    loadWindowIcon(bigWindowIcon, systemMetricForDpi(SM_CXICON, dpi),
                   systemMetricForDpi(SM_CYICON, dpi));
    setWindowIcon(dialog, ICON_SMALL, smallWindowIcon.icon);
    setWindowIcon(dialog, ICON_BIG, bigWindowIcon.icon);
}

// The window menu's last entry gives the help command, which opens the
// read-me.  The template asks for the caption's "?" button, but Windows
// draws none beside a minimise box, and F1 is not handled: without this
// entry a player could not open patch.txt from the dialog.
void addHelpMenuEntry(HWND dialog) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    if (menu != nullptr) {
        AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(menu, MF_STRING, SC_CONTEXTHELP, kHelpMenuText);
    }
}

// The dialog's first message, sent before its controls are created: the
// start-up worker does its part meanwhile, for WM_INITDIALOG.  The dialog
// manager keeps the font itself.
INT_PTR onSetFont() {
    startStartupWork();
    return FALSE;
}

INT_PTR onInitDialog(HWND dialog) {
    initConfiguration(dialog, finishStartupWork(dialog));
    fitLabelsToTexts(dialog);
    createTooltips();
    setWindowIcons(dialog);
    addHelpMenuEntry(dialog);
    return TRUE;  // the focus goes to the first tab stop, the resolution list
}

// Exit, Esc, Alt+F4 and the close box all arrive as IDCANCEL.  Destroying the
// window ends the modal loop; nothing is read or written.
INT_PTR onCommand(HWND dialog, int id) {
    switch (id) {
        case IDCANCEL:
            DestroyWindow(dialog);
            break;
        case IDC_APPLY:
            applyConfiguration(dialog);
            break;
        default:  // IDOK from Enter, and the notifications of the controls
            break;
    }
    return FALSE;
}

// The help command (the window menu's entry, or the caption's "?" where
// there is one) opens the read-me instead of turning the pointer into the
// context-help pointer; every other system command gets the platform's
// handling.
INT_PTR onSysCommand(HWND dialog, WPARAM command) {
    INT_PTR handled = FALSE;
    if (command == SC_CONTEXTHELP) {
        openReadMe(dialog);
        handled = TRUE;
    }
    return handled;
}

// A click on the link opens its address; every other notification is ignored.
INT_PTR onNotify(HWND dialog, const NMHDR* header) {
    if (header->idFrom == IDC_LINK && header->code == static_cast<UINT>(NM_CLICK)) {
        const NMLINK* link = reinterpret_cast<const NMLINK*>(header);
        openWithShell(dialog, link->item.szUrl);
    }
    return FALSE;
}

}  // namespace

void loadWindowIcons() {
    loadWindowIcon(smallWindowIcon, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
    loadWindowIcon(bigWindowIcon, GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
}

INT_PTR CALLBACK ConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETFONT:
            return onSetFont();
        case WM_INITDIALOG:
            return onInitDialog(dialog);
        case WM_COMMAND:
            return onCommand(dialog, LOWORD(wParam));
        case WM_SYSCOMMAND:
            return onSysCommand(dialog, wParam);
        case WM_NOTIFY:
            return onNotify(dialog, reinterpret_cast<const NMHDR*>(lParam));
        default:
            return FALSE;
    }
}
