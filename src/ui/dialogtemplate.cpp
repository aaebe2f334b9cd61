// dialogtemplate.cpp: the dialog's template, in a smaller font where the
// dialog would be taller than the work area of the primary display, where
// it opens.  At 144 DPI the dialog is about 740 pixels high, more than a
// 1280 x 720 display has, and at 192 DPI about 990; the dialog manager
// puts the title bar at the top of the work area, and Apply and Exit, at
// the bottom of the dialog, would be off the screen.  The template's
// rectangles are in units of its font, so the same template in a smaller
// font is the same dialog, smaller: its point size is lowered until the
// dialog fits, the height reckoned as the dialog manager lays it out (the
// font's height is 8 vertical dialog units).
#include "resource.h"
#include "ui.h"

namespace {

// Room for the template, which is about 2 KiB; a larger one keeps its font.
// In .bss by name, as the display modes are (displaymodes_win32.cpp).
__attribute__((section(".bss"))) WORD smallerTemplate[4096];

// The word after a menu, class or title field of a template: none (0), an
// ordinal (0xFFFF and its number) or a zero-terminated string.
const WORD* skipNameOrOrdinal(const WORD* field) {
    if (*field == 0xFFFF) return field + 2;
    while (*field != 0) ++field;
    return field + 1;
}

// The height of the dialog whose template is `dialog` with the font of
// `font` (point size, weight, italic and character set, face) at `points`.
int heightAt(const WORD* dialog, const WORD* font, int points) {
    HDC screen = GetDC(nullptr);
    HFONT face = CreateFontW(-MulDiv(points, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0,
                             font[1], LOBYTE(font[2]), 0, 0, HIBYTE(font[2]), 0, 0, 0, 0,
                             reinterpret_cast<const wchar_t*>(font + 3));
    HGDIOBJ previous = SelectObject(screen, face);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(screen, &metrics);
    SelectObject(screen, previous);
    DeleteObject(face);
    ReleaseDC(nullptr, screen);
    // The height in dialog units is the template's 12th word.
    return MulDiv(static_cast<short>(dialog[12]), metrics.tmHeight, 8) +
           GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
}

}  // namespace

const DLGTEMPLATE* dialogTemplate() {
    HRSRC found = FindResourceA(instanceHandle, MAKEINTRESOURCEA(IDD_CONFIG), RT_DIALOG);
    const WORD* dialog =
        static_cast<const WORD*>(LockResource(LoadResource(instanceHandle, found)));
    DWORD size = SizeofResource(instanceHandle, found);
    const void* chosen = dialog;
    RECT work = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (dialog != nullptr && size <= sizeof smallerTemplate) {
        // DLGTEMPLATEEX: 13 words of fixed fields, the menu, the class, the
        // title, then the font.
        const WORD* font = skipNameOrOrdinal(skipNameOrOrdinal(skipNameOrOrdinal(dialog + 13)));
        int points = font[0];
        while (points > 6 && heightAt(dialog, font, points) > work.bottom - work.top) --points;
        if (points != font[0]) {
            CopyMemory(smallerTemplate, dialog, size);
            smallerTemplate[font - dialog] = static_cast<WORD>(points);
            chosen = smallerTemplate;
        }
    }
    return static_cast<const DLGTEMPLATE*>(chosen);
}
