// expected.cpp: the tables of expected.h.
#include "expected.h"

#include <windows.h>
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <cstring>

#include "resource.h"

namespace expected {

namespace {
// Shared styles for the table's rows. SS_LEFT and BS_PUSHBUTTON are both 0, so what a test can see
// of label is WS_GROUP, and of pushButton WS_TABSTOP.
const DWORD label = SS_LEFT | WS_GROUP;
const DWORD checkBox = BS_AUTOCHECKBOX | WS_TABSTOP;
const DWORD number = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
const DWORD pushButton = BS_PUSHBUTTON | WS_TABSTOP;
}  // namespace

// The template test walks this table and the template by the same index, so a row added, dropped
// or moved here must follow the template exactly, or each row after it is held against the wrong
// control. Rows with id -1 cannot be told apart by id, only by position. A text of "" must match
// an empty caption, while nullptr skips the comparison.
const std::vector<Control> controls = {
    {IDC_STATUS,
     "ListBox",
     WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | LBS_NOSEL,
     {6, 6, 239, 26},
     ""},
    {-1, "Button", BS_GROUPBOX, {6, 34, 239, 117}, ""},
    {IDC_RESOLUTION,
     "ComboBox",
     CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP,
     {74, 44, 120, 120},
     nullptr},
    {IDC_ACTIVATE, "Button", checkBox, {200, 45, 37, 10}, "Activate"},
    {IDC_AUTOFOV, "Button", checkBox, {13, 60, 62, 10}, "Auto-adjust FOV"},
    {-1, "Static", label, {125, 61, 47, 8}, "Maximum FPS:"},
    {IDC_MAXFPS, "Edit", number, {175, 59, 22, 12}, nullptr},
    {IDC_SHOWGUN, "Button", checkBox, {13, 75, 83, 10}, "Show gun with any FOV"},
    {-1, "Static", label, {125, 76, 47, 8}, "Console width:"},
    {IDC_CONSOLEWIDTH, "Edit", number, {175, 74, 22, 12}, nullptr},
    {IDC_CONSOLENOBACK, "Button", checkBox, {13, 90, 77, 10}, "Remove console image"},
    {-1, "Static", label, {125, 91, 52, 8}, "Console overlay:"},
    {IDC_CONSOLEOVERLAY, "Edit", number, {180, 89, 22, 12}, nullptr},
    {IDC_MENUDARKEN, "Button", checkBox, {13, 105, 80, 10}, "Dark menu background"},
    {-1, "Static", label, {125, 106, 35, 8}, "Chat lines:"},
    {IDC_CHATLINES, "Edit", number, {163, 104, 22, 12}, nullptr},
    {-1, "Static", label, {125, 121, 69, 8}, "Download speed limit:"},
    {IDC_DLRATE, "Edit", number, {197, 119, 22, 12}, nullptr},
    {IDC_SEETHRUGRAPH, "Button", checkBox, {13, 120, 70, 10}, "Transparent graphs"},
    {IDC_BLOCKF12, "Button", checkBox, {13, 135, 59, 10}, "Disable F12 key"},
    {-1,
     "Static",
     label,
     {6, 156, 135, 24},
     "See the in-game menus for a built-in server broswer, anti-aliasing, anisotropic "
     "filtering, vertical sync, crosshair options, and more."},
    {-1, "Static", label, {111, 141, 133, 8}, "hover over an option for a description of it"},
    {IDC_ENABLE, "Button", checkBox, {169, 166, 51, 10}, "Enable patch"},
    {IDC_APPLY, "Button", pushButton, {140, 179, 50, 14}, "Apply"},
    {IDCANCEL, "Button", pushButton, {195, 179, 50, 14}, "Exit"},
    {IDC_LINK, "SysLink", 0, {6, 185, 124, 10}, nullptr},
    {-1, "Static", label, {13, 46, 58, 8}, "Custom resolution:"},
};

// These are the sixteen rows of controls that carry WS_TABSTOP, in the same order. The list is
// written out by hand, so moving a row there or changing its WS_TABSTOP calls for the same change
// here. The status box and the link have no WS_TABSTOP and are absent.
const std::vector<int> tabOrder = {
    IDC_RESOLUTION, IDC_ACTIVATE,     IDC_AUTOFOV,       IDC_MAXFPS,
    IDC_SHOWGUN,    IDC_CONSOLEWIDTH, IDC_CONSOLENOBACK, IDC_CONSOLEOVERLAY,
    IDC_MENUDARKEN, IDC_CHATLINES,    IDC_DLRATE,        IDC_SEETHRUGRAPH,
    IDC_BLOCKF12,   IDC_ENABLE,       IDC_APPLY,         IDCANCEL,
};

// Covers the same sixteen ids as tabOrder but in another order, so the two lists cannot be paired
// by index.
const std::vector<Tip> tips = {
    {IDC_ENABLE,
     "Enable these settings and the other features of the patch - note the patch's in-game "
     "menu options will reset to defaults if it is disabled"},
    {IDC_RESOLUTION,
     "A custom resolution and aspect ratio, which will replace the 1600 x 1200 option"},
    {IDC_ACTIVATE, "Activate the custom resolution in the config"},
    {IDC_MAXFPS,
     "The maximum frames per second, which also determines how frequently your input is sent "
     "to a server"},
    {IDC_AUTOFOV,
     "Automatically adjust the FOV to maintain the same vertical view with any aspect ratio"},
    {IDC_CONSOLENOBACK, "Remove the console background image to make the text easier to read"},
    {IDC_CONSOLEOVERLAY,
     "The maximum number of lines of console text to overlay at the top of the screen"},
    {IDC_CONSOLEWIDTH, "The maximum number of characters per line of console text"},
    {IDC_CHATLINES, "The maximum number of lines of text to display in the chat area"},
    {IDC_SHOWGUN, "Make your gun visible with any FOV setting, not only up to 90"},
    {IDC_MENUDARKEN, "Darken the backgound when using menus to make them easier to read"},
    {IDC_DLRATE, "The maximum speed (in KB/s) to download files from servers at (0 = no limit)"},
    {IDC_SEETHRUGRAPH, "Make the netgraph/timegraph background transparent"},
    {IDC_BLOCKF12,
     "Prevent the F12 key being used to close Tarvole (F10 or Alt+F4 can be used instead)"},
    {IDC_APPLY, "Apply the settings"},
    {IDCANCEL, "Exit without applying the settings"},
};

// Builds the mask in two steps: window bits that mean the same for every class, then bits chosen
// by class name. The low 16 bits need the second step because each class reads them its own way:
// 0x2000 is ES_NUMBER in an edit field but BS_MULTILINE in a button. A class not named below, such
// as SysLink, keeps the window bits alone.
DWORD comparedStyleBits(const std::string& className) {
    // Not WS_BORDER: the list box and the edit fields trade it for a sunken
    // edge when they are created.
    DWORD bits = WS_POPUP | WS_CHILD | WS_VISIBLE | WS_DISABLED | WS_DLGFRAME | WS_VSCROLL |
                 WS_HSCROLL | WS_GROUP | WS_TABSTOP;
    // Window class names ignore case, hence _stricmp. A name can match only one of the tests
    // below, so their order does not matter.
    const char* name = className.c_str();
    // The button type is a number in the low bits, not a set of flags, so the whole field is
    // needed. Masked with BS_AUTOCHECKBOX (3) alone, a group box (7) would pass for a check box,
    // as 7 & 3 is 3.
    if (_stricmp(name, "Button") == 0) bits |= BS_TYPEMASK | BS_LEFTTEXT | BS_MULTILINE;
    // The labels in the table set none of these bits, so here the mask catches a style that should
    // not be there.
    if (_stricmp(name, "Static") == 0) bits |= SS_TYPEMASK | SS_NOPREFIX | SS_NOTIFY;
    // The number fields set the first two; the others are in the mask to show that they stay
    // clear.
    if (_stricmp(name, "Edit") == 0)
        bits |= ES_NUMBER | ES_AUTOHSCROLL | ES_MULTILINE | ES_READONLY | ES_PASSWORD |
                ES_UPPERCASE | ES_LOWERCASE;
    // A combo box hands its scroll bar styles on to its drop-down list.
    if (_stricmp(name, "ComboBox") == 0)
        bits = (bits & ~(WS_VSCROLL | WS_HSCROLL)) | 3 /* type */ | CBS_SORT | CBS_OWNERDRAWFIXED |
               CBS_OWNERDRAWVARIABLE | CBS_AUTOHSCROLL;
    // The status box sets LBS_NOTIFY, LBS_NOINTEGRALHEIGHT, LBS_DISABLENOSCROLL and LBS_NOSEL; the
    // rest must stay clear. LBS_SORT, for one, would reorder the status lines. Unlike the combo
    // box, the list box keeps WS_VSCROLL in its mask.
    if (_stricmp(name, "ListBox") == 0)
        bits |= LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | LBS_DISABLENOSCROLL | LBS_NOSEL |
                LBS_MULTIPLESEL | LBS_EXTENDEDSEL | LBS_OWNERDRAWFIXED | LBS_MULTICOLUMN;
    return bits;
}

}  // namespace expected
