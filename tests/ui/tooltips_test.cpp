// tooltips_test.cpp: the tooltip control of the dialog, its sixteen tools,
// the window icons, the window menu's help entry, the fit of every label
// and the width of the status lines, checked inside the process that runs
// the dialog: the dialog is created from the program's own template with
// ConfigDialogProc in an empty working folder, and the tooltip control is
// asked for its tools.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, which it builds on
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "expected.h"
#include "platform.h"
#include "resource.h"
#include "status_lines.h"
#include "ui.h"

namespace {

struct OwnedTooltips {
    HWND owner;
    int count;
    HWND found;
};

BOOL CALLBACK collectTooltip(HWND window, LPARAM context) {
    OwnedTooltips* search = reinterpret_cast<OwnedTooltips*>(context);
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpiA(name, TOOLTIPS_CLASSA) == 0 && GetWindow(window, GW_OWNER) == search->owner) {
        ++search->count;
        search->found = window;
    }
    return TRUE;
}

// The DPI of the screen, at which the dialog is laid out: this program has
// the program's manifest, so Wine 10 does not scale it.
int screenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// The prefix's display has the DPI that it was made with
// (TARVOLE_WINE_DPI, 96 when not set), so that the tests of a scaled
// configuration do not pass at 96 DPI unseen.
TEST(ScreenDpi, IsThatOfThePrefix) {
    char asked[16] = "96";
    DWORD length = GetEnvironmentVariableA("TARVOLE_WINE_DPI", asked, sizeof asked);
    ASSERT_LT(length, sizeof asked);
    std::printf("%d DPI, %s asked for\n", screenDpi(), asked);
    EXPECT_EQ(screenDpi(), std::atoi(asked));
}

// The dialog, opened as the program opens it (modeless here, so that the
// test keeps the thread), in an empty folder of its own.
class InProcessDialog : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        GetCurrentDirectoryA(MAX_PATH, previousFolder);
        folder = std::string(temp) + "ui_tests_" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        instanceHandle = GetModuleHandleA(nullptr);
        dialog = CreateDialogParamA(instanceHandle, MAKEINTRESOURCEA(IDD_CONFIG), nullptr,
                                    ConfigDialogProc, 0);
        ASSERT_NE(dialog, nullptr);
    }

    void TearDown() override {
        if (dialog != nullptr) DestroyWindow(dialog);
        SetCurrentDirectoryA(previousFolder);
        RemoveDirectoryA(folder.c_str());
    }

    HWND tooltip() const {
        OwnedTooltips search = {dialog, 0, nullptr};
        EnumThreadWindows(GetCurrentThreadId(), collectTooltip, reinterpret_cast<LPARAM>(&search));
        EXPECT_EQ(search.count, 1) << "tooltip controls owned by the dialog";
        return search.found;
    }

    char previousFolder[MAX_PATH] = {};
    std::string folder;
    HWND dialog = nullptr;
};

TEST_F(InProcessDialog, OneTooltipControlWithItsStylesAndTimings) {
    HWND tips = tooltip();
    ASSERT_NE(tips, nullptr);
    EXPECT_EQ(tips, tooltipHandle);

    // The control adds its pop-up bits itself; of the control's own styles
    // exactly these two are asked for.
    LONG style = GetWindowLongA(tips, GWL_STYLE);
    EXPECT_EQ(style & 0xFFFF, TTS_ALWAYSTIP | TTS_NOPREFIX);
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & WS_CHILD);

    // 250 pixels at 96 DPI, in proportion at others.
    EXPECT_EQ(SendMessageA(tips, TTM_GETMAXTIPWIDTH, 0, 0), MulDiv(250, screenDpi(), 96));
    EXPECT_EQ(SendMessageA(tips, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 10000);
}

TEST_F(InProcessDialog, SixteenToolsInOrderOnTheControlWindows) {
    HWND tips = tooltip();
    ASSERT_NE(tips, nullptr);
    const int count = static_cast<int>(expected::tips.size());
    ASSERT_EQ(count, 16);
    ASSERT_EQ(SendMessageA(tips, TTM_GETTOOLCOUNT, 0, 0), count);

    for (int i = 0; i < count; ++i) {
        const expected::Tip& tip = expected::tips[size_t(i)];
        SCOPED_TRACE("tool " + std::to_string(i + 1) + ", control " + std::to_string(tip.id));
        TOOLINFOA info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(SendMessageA(tips, TTM_ENUMTOOLSA, i, reinterpret_cast<LPARAM>(&info)));
        EXPECT_EQ(info.uFlags, static_cast<UINT>(TTF_IDISHWND | TTF_SUBCLASS));
        EXPECT_EQ(info.hwnd, dialog);
        ASSERT_NE(GetDlgItem(dialog, tip.id), nullptr);
        EXPECT_EQ(info.uId, reinterpret_cast<UINT_PTR>(GetDlgItem(dialog, tip.id)));
        EXPECT_EQ(info.rect.left | info.rect.top | info.rect.right | info.rect.bottom, 0);
        EXPECT_EQ(info.hinst, nullptr);
        EXPECT_EQ(info.lParam, 0);

        // The 8-bit record carries at most 80 characters of the text; the
        // UTF-16 one carries all of it.
        wchar_t text[1024] = {};
        TOOLINFOW wide = {};
        wide.cbSize = sizeof wide;
        wide.lpszText = text;
        ASSERT_TRUE(SendMessageW(tips, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(&wide)));
        std::string shown;
        for (const wchar_t* c = text; *c != 0; ++c) shown += static_cast<char>(*c);
        EXPECT_EQ(shown, tip.text);
    }
}

// Size of an icon's image, from its mask (an icon with colours has a mask of
// the image's own size).
SIZE iconSize(HICON icon) {
    SIZE size = {0, 0};
    ICONINFO info = {};
    if (GetIconInfo(icon, &info)) {
        BITMAP mask = {};
        GetObjectA(info.hbmMask, sizeof mask, &mask);
        size.cx = mask.bmWidth;
        size.cy = info.hbmColor != nullptr ? mask.bmHeight : mask.bmHeight / 2;
        if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return size;
}

// Both icons at their sizes for the screen's DPI, the system metrics,
// which are those of an image of the icon group at the DPIs it is made for.
TEST_F(InProcessDialog, BothWindowIconsFromTheIconGroupAtTheSizesOfTheDpi) {
    HICON bigIcon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_BIG, 0));
    HICON smallIcon = reinterpret_cast<HICON>(SendMessageA(dialog, WM_GETICON, ICON_SMALL, 0));
    ASSERT_NE(bigIcon, nullptr);
    ASSERT_NE(smallIcon, nullptr);
    const int dpi = screenDpi();
    SIZE bigSize = iconSize(bigIcon);
    SIZE smallSize = iconSize(smallIcon);
    std::printf("%d DPI: small icon %ld, big icon %ld pixels\n", dpi, smallSize.cx, bigSize.cx);

    EXPECT_EQ(bigSize.cx, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(bigSize.cy, GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(smallSize.cx, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(smallSize.cy, GetSystemMetrics(SM_CYSMICON));
    const struct {
        int dpi, small, big;
    } imageSizes[] = {{96, 16, 32}, {120, 20, 40}, {144, 24, 48}, {192, 32, 64}};
    for (const auto& row : imageSizes) {
        if (row.dpi != dpi) continue;
        EXPECT_EQ(smallSize.cx, row.small);
        EXPECT_EQ(bigSize.cx, row.big);
    }
}

// Whether a button is a check box or a radio button, whose text stands
// beside the box or the circle that the control draws on its left.
bool hasBoxBesideText(int type) {
    switch (type) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return true;
        default:
            return false;
    }
}

// The columns that a check box or radio button really paints its text in,
// measured, not assumed: the control is widened by `extra` pixels, so that
// none of its text is cut, and paints itself (WM_PRINTCLIENT) into a bitmap
// of that size.  Every column with a pixel away from the background (the
// colour of the last column, beyond any text) is ink; the text is the ink
// after the first gap that follows the box.  -1 when there is none.
struct Ink {
    int textLeft = -1;
    int right = -1;  // the last column with ink
};
Ink paintedText(HWND control, int extra) {
    RECT window = {};
    GetWindowRect(control, &window);
    const int width = window.right - window.left, height = window.bottom - window.top;
    const int wide = width + extra;
    SetWindowPos(control, nullptr, 0, 0, wide, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = wide;
    format.bmiHeader.biHeight = -height;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC context = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(context, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ previous = SelectObject(context, bitmap);
    SendMessageA(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(context),
                 PRF_CLIENT | PRF_ERASEBKGND);
    GdiFlush();

    const DWORD* pixels = static_cast<const DWORD*>(bits);
    const DWORD background = pixels[height / 2 * wide + wide - 1];
    auto isInk = [&](int x) {
        for (int y = 0; y < height; ++y) {
            DWORD p = pixels[y * wide + x];
            int distance = 0;
            for (int shift = 0; shift < 24; shift += 8)
                distance += std::abs(int((p >> shift) & 0xFF) - int((background >> shift) & 0xFF));
            if (distance > 48) return true;
        }
        return false;
    };
    Ink ink;
    bool box = false, gap = false;
    for (int x = 0; x < wide; ++x) {
        if (!isInk(x)) {
            gap = gap || box;
            continue;
        }
        box = true;
        if (gap && ink.textLeft < 0) ink.textLeft = x;
        if (ink.textLeft >= 0) ink.right = x;
    }

    SelectObject(context, previous);
    DeleteObject(bitmap);
    DeleteDC(context);
    SetWindowPos(control, nullptr, 0, 0, width, height,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    return ink;
}

// Where a label's text ends, measured as the control shows it: for a check
// box the last column that it paints (paintedText), for a static or the link
// the wrapped text of DrawText in the control's font.
struct TextExtent {
    bool checkBox;
    int inkRight;  // a check box's: the last column with ink
    RECT needed;   // the others': the wrapped text at the control's width
};

TextExtent measureText(HWND control, const std::string& text, bool checkBox, bool singleLine) {
    TextExtent extent = {checkBox, -1, {}};
    if (checkBox) {
        extent.inkRight = paintedText(control, 200).right;
        return extent;
    }
    HDC context = GetDC(control);
    HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0)));
    GetClientRect(control, &extent.needed);
    DrawTextA(context, text.c_str(), -1, &extent.needed,
              DT_CALCRECT | (singleLine ? DT_SINGLELINE : DT_WORDBREAK));
    SelectObject(context, previous);
    ReleaseDC(control, context);
    return extent;
}

bool fitsWhole(const TextExtent& extent, const RECT& client) {
    return extent.checkBox ? extent.inkRight >= 0 && extent.inkRight + 1 <= client.right
                           : extent.needed.right - extent.needed.left <= client.right &&
                                 extent.needed.bottom - extent.needed.top <= client.bottom;
}

RECT placeInDialog(HWND control) {
    RECT place = {};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
    return place;
}

bool intersect(const RECT& a, const RECT& b) {
    RECT both = {};
    return IntersectRect(&both, &a, &b) != FALSE;
}

// Every label of the dialog, in its font at the prefix's DPI, fits its
// control whole: a static's words and the link's wrap within its height, a
// push button's line fits within it, and the text that a check box paints
// beside its box ends inside the control.  A label whose text fits the
// template's place keeps that place; one that does not has grown from it,
// into room that no other control takes.  Under Wine this holds only with
// a font of Comic Sans MS's metrics in the prefix.
TEST_F(InProcessDialog, EveryTextFitsItsControl) {
    std::printf("%u DPI\n", windowDpi(dialog));
    size_t index = 0;
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT), ++index) {
        ASSERT_LT(index, expected::controls.size());
        char name[64] = {};
        GetClassNameA(control, name, sizeof name);
        char markup[512] = {};
        GetWindowTextA(control, markup, sizeof markup);
        // The link shows its markup without the tags.
        std::string text;
        for (const char* c = markup; *c != 0; ++c) {
            if (*c == '<')
                while (c[1] != 0 && *c != '>') ++c;
            else
                text += *c;
        }
        int type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
        bool isButton = lstrcmpiA(name, "Button") == 0;
        bool isLabel =
            isButton || lstrcmpiA(name, "Static") == 0 || lstrcmpiA(name, "SysLink") == 0;
        if (!isLabel || text.empty() || (isButton && type == BS_GROUPBOX)) continue;
        SCOPED_TRACE(text);
        bool checkBox = isButton && hasBoxBesideText(type);

        RECT client = {};
        GetClientRect(control, &client);
        TextExtent shown = measureText(control, text, checkBox, isButton);
        EXPECT_TRUE(fitsWhole(shown, client))
            << "text ends at column " << shown.inkRight << ", needs "
            << shown.needed.right - shown.needed.left << " x "
            << shown.needed.bottom - shown.needed.top << " pixels, in a control of " << client.right
            << " x " << client.bottom;
        std::printf("%4ld x %3ld pixels for %4ld x %3ld of text: %s\n", client.right, client.bottom,
                    checkBox ? shown.inkRight + 1 : shown.needed.right - shown.needed.left,
                    checkBox ? client.bottom : shown.needed.bottom - shown.needed.top,
                    text.c_str());

        // The same text in the template's place.
        const expected::Box& box = expected::controls[index].box;
        RECT designed = {box.x, box.y, box.width, box.height};
        MapDialogRect(dialog, &designed);
        designed.right += designed.left;
        designed.bottom += designed.top;
        RECT place = placeInDialog(control);
        SetWindowPos(control, nullptr, designed.left, designed.top, designed.right - designed.left,
                     designed.bottom - designed.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        // A check box asks for a pixel beyond its text (BCM_GETIDEALSIZE).
        RECT designedClient = {0, 0, designed.right - designed.left - (checkBox ? 1 : 0),
                               designed.bottom - designed.top};
        bool fitsDesigned =
            fitsWhole(measureText(control, text, checkBox, isButton), designedClient);
        SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        if (fitsDesigned) {
            EXPECT_TRUE(EqualRect(&place, &designed))
                << "moved or resized although its text fits the template's place";
            continue;
        }
        EXPECT_TRUE(place.left <= designed.left && place.top == designed.top &&
                    place.right >= designed.right && place.bottom >= designed.bottom)
            << "not grown from the template's place";
        RECT dialogClient = {};
        GetClientRect(dialog, &dialogClient);
        RECT inside = {};
        IntersectRect(&inside, &place, &dialogClient);
        EXPECT_TRUE(EqualRect(&inside, &place)) << "grown out of the dialog";
        size_t otherIndex = 0;
        for (HWND other = GetWindow(dialog, GW_CHILD); other != nullptr;
             other = GetWindow(other, GW_HWNDNEXT), ++otherIndex) {
            RECT otherPlace = placeInDialog(other);
            bool encloses = otherPlace.left <= designed.left &&
                            designed.right <= otherPlace.right && otherPlace.top <= designed.top &&
                            designed.bottom <= otherPlace.bottom;
            RECT within = {};
            IntersectRect(&within, &place, &otherPlace);
            if (other != control && encloses)
                EXPECT_TRUE(EqualRect(&within, &place))
                    << "grown out of control #" << otherIndex + 1
                    << ", which holds it: " << place.left << ", " << place.top << " to "
                    << place.right << ", " << place.bottom << " in " << otherPlace.left << ", "
                    << otherPlace.top << " to " << otherPlace.right << ", " << otherPlace.bottom;
            else if (other != control && !intersect(otherPlace, designed))
                EXPECT_FALSE(intersect(otherPlace, place))
                    << "grown over control #" << otherIndex + 1;
        }
    }
    EXPECT_EQ(index, expected::controls.size());
}

// A work area lower than the dialog, as a 1280 x 720 display gives at 144
// DPI and a 1366 x 768 one at 192: the template that WinMain shows has a
// smaller font, at which the whole dialog, title bar, Apply and Exit
// included, fits the work area.  Where the dialog fits, it is the template
// itself.  The work area is this process's own under Wine, so the tests
// that run beside this one keep theirs.
class LowWorkArea : public InProcessDialog {
protected:
    void TearDown() override {
        if (workChanged) SystemParametersInfoA(SPI_SETWORKAREA, 0, &previousWork, 0);
        InProcessDialog::TearDown();
    }
    RECT previousWork = {};
    bool workChanged = false;
};

int templatePoints(const DLGTEMPLATE* dialog) {
    const WORD* word = reinterpret_cast<const WORD*>(dialog) + 13;
    for (int field = 0; field < 3; ++field) {  // menu, class, title
        if (*word == 0xFFFF) {
            word += 2;
        } else {
            while (*word != 0) ++word;
            ++word;
        }
    }
    return *word;
}

TEST_F(LowWorkArea, DialogTakesASmallerFontToFitIt) {
    HRSRC found = FindResourceA(instanceHandle, MAKEINTRESOURCEA(IDD_CONFIG), RT_DIALOG);
    const void* resource = LockResource(LoadResource(instanceHandle, found));
    EXPECT_EQ(static_cast<const void*>(dialogTemplate()), resource) << "the dialog fits as it is";
    RECT normal = {};
    GetWindowRect(dialog, &normal);
    DestroyWindow(dialog);
    dialog = nullptr;

    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &previousWork, 0));
    RECT work = previousWork;
    work.bottom = work.top + (normal.bottom - normal.top) * 3 / 4;
    ASSERT_TRUE(SystemParametersInfoA(SPI_SETWORKAREA, 0, &work, 0));
    workChanged = true;
    const DLGTEMPLATE* smaller = dialogTemplate();
    EXPECT_LT(templatePoints(smaller), expected::fontPoints);
    dialog = CreateDialogIndirectParamA(instanceHandle, smaller, nullptr, ConfigDialogProc, 0);
    ASSERT_NE(dialog, nullptr);
    RECT window = {};
    GetWindowRect(dialog, &window);
    std::printf("%ld pixels high at %d points on a work area of %ld, %ld at %d\n",
                window.bottom - window.top, templatePoints(smaller), work.bottom - work.top,
                normal.bottom - normal.top, expected::fontPoints);
    EXPECT_LE(window.bottom - window.top, work.bottom - work.top);
    EXPECT_GT(window.bottom - window.top, (work.bottom - work.top) * 3 / 4) << "needlessly small";
    for (int id : {IDC_APPLY, IDCANCEL}) {
        RECT button = {};
        GetWindowRect(GetDlgItem(dialog, id), &button);
        EXPECT_LE(button.bottom, window.bottom) << "button " << id;
    }
    // In the smaller font too, every static's and check box's text is whole.
    for (HWND control = GetWindow(dialog, GW_CHILD); control != nullptr;
         control = GetWindow(control, GW_HWNDNEXT)) {
        char name[64] = {}, text[512] = {};
        GetClassNameA(control, name, sizeof name);
        GetWindowTextA(control, text, sizeof text);
        int type = GetWindowLongA(control, GWL_STYLE) & BS_TYPEMASK;
        bool checkBox = lstrcmpiA(name, "Button") == 0 && hasBoxBesideText(type);
        if (text[0] == 0 || (!checkBox && lstrcmpiA(name, "Static") != 0)) continue;
        RECT client = {};
        GetClientRect(control, &client);
        EXPECT_TRUE(fitsWhole(measureText(control, text, checkBox, false), client)) << text;
    }
}

// The window menu ends in a separator and the help entry, which gives
// SC_CONTEXTHELP; the platform's own entries stay in front of them.
TEST_F(InProcessDialog, WindowMenuEndsWithTheHelpEntry) {
    HMENU menu = GetSystemMenu(dialog, FALSE);
    ASSERT_NE(menu, nullptr);
    int count = GetMenuItemCount(menu);
    ASSERT_GE(count, 3);
    EXPECT_NE(GetMenuState(menu, SC_CLOSE, MF_BYCOMMAND), static_cast<UINT>(-1))
        << "the platform's Close entry is gone";

    char text[64] = {};
    MENUITEMINFOA entry = {};
    entry.cbSize = sizeof entry;
    entry.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
    entry.dwTypeData = text;
    entry.cch = sizeof text;
    ASSERT_TRUE(GetMenuItemInfoA(menu, count - 1, TRUE, &entry));
    EXPECT_EQ(entry.wID, static_cast<UINT>(SC_CONTEXTHELP));
    EXPECT_EQ(entry.fType, static_cast<UINT>(MFT_STRING));
    EXPECT_EQ(entry.fState & (MFS_DISABLED | MFS_GRAYED | MFS_CHECKED), 0u);
    EXPECT_STREQ(text, expected::helpMenuText);

    EXPECT_TRUE(GetMenuState(menu, count - 2, MF_BYPOSITION) & MF_SEPARATOR);
    for (int i = 0; i < count - 1; ++i)
        EXPECT_NE(GetMenuItemID(menu, i), static_cast<UINT>(SC_CONTEXTHELP)) << "entry " << i;
}

// The status list has no horizontal scroll bar, so a line wider than its
// client area is cut.  The longest lines of the game folder check must fit
// in the list's own font, with the list box's margin of 2 pixels each side.
TEST_F(InProcessDialog, LongestFolderLinesFitTheStatusList) {
    HWND list = GetDlgItem(dialog, IDC_STATUS);
    ASSERT_NE(list, nullptr);
    RECT client = {};
    GetClientRect(list, &client);
    HDC context = GetDC(list);
    HGDIOBJ previous =
        SelectObject(context, reinterpret_cast<HFONT>(SendMessageA(list, WM_GETFONT, 0, 0)));
    for (const char* line : {status_lines::kWineBuiltin, status_lines::kUnrecognised}) {
        SIZE size = {};
        GetTextExtentPoint32A(context, line, lstrlenA(line), &size);
        EXPECT_LE(size.cx + 4, client.right)
            << '"' << line << "\" is " << size.cx << " pixels wide in a list of " << client.right;
        std::printf("%ld of %ld pixels: %s\n", size.cx, client.right, line);
    }
    SelectObject(context, previous);
    ReleaseDC(list, context);
}

}  // namespace
