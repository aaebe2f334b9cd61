// labelfit.cpp: gives every label of the dialog the room its text needs in
// the font the dialog got, once, when the dialog opens.  The template is
// laid out for "Comic Sans MS" at 96 DPI; at other DPIs, or with the font
// that stands in for it, text and dialog units do not grow alike (the font
// is 13 pixels high at 96 DPI, 17 at 120, 20 at 144: 1.31 and 1.54 times,
// while the dialog units grow 1.25 and 1.5 times), so a label that fits at
// 96 DPI may lose its end or its last line.  Only a control whose text does
// not fit is changed: it grows to the right, then to the left, into the
// free space beside it in its rows, and then down into the free space below
// it, by no more than its text needs.  Every other control keeps the
// template's place and size.
#include <windows.h>
// after windows.h, which it builds on
#include <commctrl.h>

#include <algorithm>

#include "ui.h"

using std::max;
using std::min;

namespace {

// A control's rectangle in the dialog's client coordinates.
RECT placeOf(HWND control) {
    RECT place = {};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool shareRows(const RECT& a, const RECT& b) { return a.top < b.bottom && b.top < a.bottom; }
bool shareColumns(const RECT& a, const RECT& b) { return a.left < b.right && b.left < a.right; }

bool isGroupBox(HWND control) {
    char name[8] = {};
    GetClassNameA(control, name, sizeof name);
    return lstrcmpiA(name, "Button") == 0 &&
           (GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The room around `place`: how far it may grow each way without touching
// another control, keeping `gap` pixels to it, to the line of a group box
// around it and to the dialog's edge.  A control that the template already
// lets overlap `place` does not count.
struct Room {
    LONG left, right, bottom;
};
Room roomAround(HWND dialog, HWND self, const RECT& place, LONG gap) {
    RECT client = {};
    GetClientRect(dialog, &client);
    Room room = {client.left + gap, client.right - gap, client.bottom - gap};
    for (HWND other = GetWindow(dialog, GW_CHILD); other != nullptr;
         other = GetWindow(other, GW_HWNDNEXT)) {
        RECT box = placeOf(other);
        bool overlaps = shareRows(box, place) && shareColumns(box, place);
        if (other == self || (GetWindowLongA(other, GWL_STYLE) & WS_VISIBLE) == 0) continue;
        if (isGroupBox(other) && box.left <= place.left && place.right <= box.right &&
            box.top <= place.top && place.bottom <= box.bottom) {
            room.left = max(room.left, box.left + gap);
            room.right = min(room.right, box.right - gap);
            room.bottom = min(room.bottom, box.bottom - gap);
        } else if (!overlaps && shareRows(box, place)) {
            if (box.left >= place.right) room.right = min(room.right, box.left - gap);
            if (box.right <= place.left) room.left = max(room.left, box.right + gap);
        } else if (!overlaps && shareColumns(box, place) && box.top >= place.bottom) {
            room.bottom = min(room.bottom, box.top - gap);
        }
    }
    return room;
}

// What a label is, for measuring it: a static's words wrap within it; a
// check box shows one line beside its box.
enum class Label { none, wrapped, checkBox };

Label labelKind(HWND control) {
    char name[8] = {};
    GetClassNameA(control, name, sizeof name);
    LONG style = GetWindowLongA(control, GWL_STYLE);
    Label kind = Label::none;
    if (lstrcmpiA(name, "Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT)
        kind = Label::wrapped;
    else if (lstrcmpiA(name, "Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX)
        kind = Label::checkBox;
    return kind;
}

// The control's text measured in its font: its height when wrapped at
// `width` pixels, and the width of its widest line.  One device context of
// the dialog serves every label, each measured in its own font.
struct Measure {
    HDC context;
    HGDIOBJ previousFont;
    char text[256];
};

SIZE wrappedSize(Measure& measure, LONG width) {
    RECT bounds = {0, 0, width, 0};
    DrawTextA(measure.context, measure.text, -1, &bounds,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS);
    return SIZE{bounds.right, bounds.bottom};
}

bool fitsWrapped(Measure& measure, LONG width, LONG height) {
    SIZE size = wrappedSize(measure, width);
    return size.cx <= width && size.cy <= height;
}

// The narrowest width from `from` to `to` at which the wrapped text fits
// `height`; `to` + 1 when none does.
LONG narrowestFit(Measure& measure, LONG from, LONG to, LONG height) {
    LONG low = from, high = to + 1;
    while (low < high) {
        LONG middle = low + (high - low) / 2;
        if (fitsWrapped(measure, middle, height))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

// A check box's width for its whole text, as the control reckons it
// itself; 0 where it cannot (before the common controls version 6).
LONG checkBoxWidth(HWND control) {
    SIZE ideal = {0, 0};
    return SendMessageA(control, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) ? ideal.cx
                                                                                        : 0;
}

// Grows `place` sideways to `width`: to the right first, then to the left,
// as far as the room goes.
void widen(RECT& place, LONG width, const Room& room) {
    LONG wanted = place.left + width;
    place.right = max(place.right, min(wanted, room.right));
    if (wanted > place.right) place.left = max(room.left, place.right - width);
}

// The place at which the wrapped text of a static is whole: as wide as it
// needs within the room beside it, else as high as it needs below it, at
// the widest.
RECT wrappedPlace(Measure& measure, const RECT& place, const Room& room) {
    LONG width = place.right - place.left, height = place.bottom - place.top;
    LONG widest = max(place.right, room.right) - min(place.left, room.left);
    RECT grown = place;
    LONG needed = narrowestFit(measure, width, widest, height);
    if (needed <= widest) {
        widen(grown, needed, room);
    } else {
        widen(grown, widest, room);
        LONG below = max(place.bottom, room.bottom) - place.top;
        SIZE whole = wrappedSize(measure, grown.right - grown.left);
        grown.bottom = place.top + min(below, max(height, whole.cy));
    }
    return grown;
}

// The place at which the text of the label at `place` is whole.  The room
// around it is looked for only where the text does not fit: that walks
// every control of the dialog.
RECT fittedPlace(HWND dialog, HWND control, Label kind, Measure& measure, const RECT& place,
                 LONG gap) {
    LONG width = place.right - place.left, height = place.bottom - place.top;
    RECT grown = place;
    if (kind == Label::checkBox) {
        LONG needed = checkBoxWidth(control);
        if (needed > width) widen(grown, needed, roomAround(dialog, control, place, gap));
    } else {
        measure.previousFont = SelectObject(
            measure.context, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
        if (!fitsWrapped(measure, width, height))
            grown = wrappedPlace(measure, place, roomAround(dialog, control, place, gap));
        SelectObject(measure.context, measure.previousFont);
    }
    return grown;
}

void fitLabel(HWND dialog, HWND control, LONG gap, Measure& measure) {
    Label kind = labelKind(control);
    if (kind != Label::none && GetWindowTextA(control, measure.text, sizeof measure.text) > 0) {
        RECT place = placeOf(control);
        RECT grown = fittedPlace(dialog, control, kind, measure, place, gap);
        if (!EqualRect(&grown, &place))
            SetWindowPos(control, nullptr, grown.left, grown.top, grown.right - grown.left,
                         grown.bottom - grown.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace

void fitLabelsToTexts(HWND dialog) {
    // One dialog unit across keeps a grown label off its neighbour, as the
    // template keeps its labels 3 units off their fields.
    RECT unit = {0, 0, 1, 1};
    MapDialogRect(dialog, &unit);
    Measure measure = {};
    measure.context = GetDC(dialog);
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT))
        fitLabel(dialog, control, unit.right, measure);
    ReleaseDC(dialog, measure.context);
}
