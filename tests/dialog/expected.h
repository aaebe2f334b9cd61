// expected.h: what the dialog must look like, as tables that the end-to-end
// tests compare the running dialog and the built file against.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace expected {

// A rectangle of the template, in dialog units.
struct Box {
    int x, y, width, height;
};

struct Control {
    int id;
    const char* className;  // as GetClassName reports it
    DWORD style;            // beyond WS_CHILD | WS_VISIBLE
    Box box;
    const char* text;  // null where the program fills it or for the link's markup
};

// The 27 controls in template order (= creation, Z and tab order).
extern const std::vector<Control> controls;

const char* const title = "Tarvole Patch Config";
const DWORD dialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME |
                          DS_CONTEXTHELP | DS_SETFONT;
const int dialogX = 200, dialogY = 100, dialogWidth = 250, dialogHeight = 199;
const wchar_t* const fontName = L"Comic Sans MS";
const int fontPoints = 10, fontWeight = 400;

// The entry that the dialog adds at the end of its window menu, after a
// separator: it gives the help command, SC_CONTEXTHELP.  "&" marks its
// access key.
const char* const helpMenuText = "&Help (patch.txt)";
const char helpMenuKey = 'H';

// The controls that take the focus with Tab, in order from IDC_RESOLUTION.
extern const std::vector<int> tabOrder;

// The sixteen tools: control id and description, in registration order.
struct Tip {
    int id;
    const char* text;
};
extern const std::vector<Tip> tips;

// Bits of a control's style that the tests compare: the window bits that the
// template sets and those the class must not get, and the class's own bits.
DWORD comparedStyleBits(const std::string& className);

}  // namespace expected
