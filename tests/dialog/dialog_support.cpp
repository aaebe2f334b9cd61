// dialog_support.cpp: the helpers of dialog_support.h.
#include "dialog_support.h"

#include <vector>

using namespace harness;

namespace {
INT_PTR CALLBACK probeDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The tests read the program's windows in the display's own pixels, as the
// DPI-aware program lays them out: a program that Wine 10 (or Windows)
// takes for DPI-unaware would see them scaled down.  Set before any test.
const bool dpiAware = SetProcessDPIAware() != FALSE;
}  // namespace

int screenDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

void layGameFolder(const std::string& folder) {
    writeFile(folder, "patch.cfg",
              "enable 1\r\nwidth 1024\r\nheight 768\r\nmaxfps 125\r\nchatlines 6\r\n");
    makeFolder(folder, "main");
    writeFile(folder, "main\\config.cfg", "set vid_mode \"3\"\r\nset gl_mode \"3\"\r\n");
    writeFile(folder, "patch.txt", "Tarvole patch: read me.\r\n");
    struct Copy {
        const char* built;
        const char* name;
    } copies[] = {
        {"demo\\tarvole.exe", "tarvole.exe"},
        {"wsock32-patch\\wsock32.dll", "wsock32.dll"},
        {"winmm-plain\\winmm.dll", "winmm.dll"},
    };
    for (const Copy& copy : copies) {
        std::string source = builtFile(copy.built);
        std::string bytes = readFile(source.substr(0, source.find_last_of('\\')),
                                     source.substr(source.find_last_of('\\') + 1));
        ASSERT_FALSE(bytes.empty()) << "fixture not built: " << source;
        writeFile(folder, copy.name, bytes);
    }
}

RECT dialogUnitsToPixels(const expected::Box& box) {
    // An empty dialog of the same font in this process: its dialog manager
    // converts the units exactly as the program's does.
    std::vector<WORD> t;
    auto dword = [&t](DWORD v) {
        t.push_back(LOWORD(v));
        t.push_back(HIWORD(v));
    };
    auto string = [&t](const wchar_t* s) {
        while (*s) t.push_back(WORD(*s++));
        t.push_back(0);
    };
    t.push_back(1);       // dlgVer
    t.push_back(0xFFFF);  // signature: DLGTEMPLATEEX
    dword(0);             // help id
    dword(0);             // extended style
    dword(expected::dialogStyle & ~WS_VISIBLE);
    t.push_back(0);  // no controls
    t.push_back(0);
    t.push_back(0);
    t.push_back(10);
    t.push_back(10);
    t.push_back(0);  // menu
    t.push_back(0);  // class
    string(L"");     // title
    t.push_back(WORD(expected::fontPoints));
    t.push_back(WORD(expected::fontWeight));
    t.push_back(0);  // italic 0, character set 0
    string(expected::fontName);
    HWND probe = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                            reinterpret_cast<LPCDLGTEMPLATEW>(t.data()), nullptr,
                                            probeDialogProc, 0);
    // Position and size are converted each on its own, as the dialog manager
    // does, so right and bottom are the sums of converted numbers.
    RECT rect{box.x, box.y, box.width, box.height};
    if (probe) {
        MapDialogRect(probe, &rect);
        rect.right += rect.left;
        rect.bottom += rect.top;
        DestroyWindow(probe);
    } else {
        ADD_FAILURE() << "cannot create the probe dialog";
    }
    return rect;
}

int focusedControl(const Program& program) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(program.process.dwThreadId, &info) || !info.hwndFocus) return 0;
    // The focus may be on a part of a control (the edit field of a combo box).
    HWND window = info.hwndFocus;
    while (window && GetParent(window) != program.dialog) window = GetParent(window);
    return window ? GetDlgCtrlID(window) : 0;
}

void postKey(const Program& program, UINT key, bool alt) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(program.process.dwThreadId, &info);
    HWND target = info.hwndFocus ? info.hwndFocus : program.dialog;
    UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    LPARAM down = 1 | (LPARAM(scan) << 16) | (alt ? (1 << 29) : 0);
    LPARAM up = down | (LPARAM(1) << 30) | (LPARAM(1) << 31);
    PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, down);
    PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, up);
}

void pressKey(const Program& program, UINT key) {
    postKey(program, key, false);
    settle(program);
}

void settle(const Program& program) {
    // A message sent from another thread is handled at the next retrieval of
    // the modal loop, before the posted ones; the second send is handled only
    // after the loop has come round again, so after the posted messages.
    for (int i = 0; i < 5; ++i)
        SendMessageTimeoutW(program.dialog, WM_NULL, 0, 0, SMTO_NORMAL, 10000, nullptr);
}
