// platform_win32.cpp: platform.h over Win32: the dialog's controls and its
// resolution list, the primary display, the working directory, the library
// loader and the file operations of the game folder, and whether the
// program runs under Wine.
#include <cstdio>

#include "platform.h"
#include "resource.h"
#include "ui.h"

HWND dialogHandle;
HWND resolutionListHandle;
HWND statusListHandle;

// The two lists are looked up once, here: the start-up sends them hundreds
// of messages, and a lookup by id (SendDlgItemMessageA does one each time)
// walks the dialog's children, which under Wine is a round trip to the
// server every time.
void keepDialog(void* dialog) {
    dialogHandle = static_cast<HWND>(dialog);
    resolutionListHandle = GetDlgItem(dialogHandle, IDC_RESOLUTION);
    statusListHandle = GetDlgItem(dialogHandle, IDC_STATUS);
}

void checkControl(int id) { CheckDlgButton(dialogHandle, id, BST_CHECKED); }

bool isControlChecked(int id) { return IsDlgButtonChecked(dialogHandle, id) == BST_CHECKED; }

void showNumber(int id, uint32_t value) { SetDlgItemInt(dialogHandle, id, value, FALSE); }

// Unsigned, without the success flag: 0 for an empty text and for a number
// above 2^32 - 1.
uint32_t readNumber(int id) { return GetDlgItemInt(dialogHandle, id, nullptr, FALSE); }

void disableControl(int id) { EnableWindow(GetDlgItem(dialogHandle, id), FALSE); }

// CB_INSERTSTRING puts the entry at exactly this position even though the
// list has CBS_SORT; the result is the position, or a negative error.
bool insertListEntry(int position, const char* label) {
    LRESULT result = SendMessageA(resolutionListHandle, CB_INSERTSTRING,
                                  static_cast<WPARAM>(position), reinterpret_cast<LPARAM>(label));
    return result >= 0;
}

void setListEntryKey(int position, int32_t key) {
    SendMessageA(resolutionListHandle, CB_SETITEMDATA, static_cast<WPARAM>(position),
                 static_cast<LPARAM>(key));
}

int32_t readListEntryKey(int position) {
    return static_cast<int32_t>(
        SendMessageA(resolutionListHandle, CB_GETITEMDATA, static_cast<WPARAM>(position), 0));
}

void selectListEntry(int position) {
    SendMessageA(resolutionListHandle, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
}

int selectedListEntry() {
    return static_cast<int>(SendMessageA(resolutionListHandle, CB_GETCURSEL, 0, 0));
}

void readDesktopSize(int32_t* width, int32_t* height) {
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
}

// The record's size fields are set before every call, as the call may
// change them.
bool readDisplayMode(int index, int32_t* width, int32_t* height) {
    DEVMODEA mode = {};
    mode.dmSize = sizeof(DEVMODEA);
    mode.dmDriverExtra = 0;
    bool found = EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &mode) != FALSE;
    if (found) {
        *width = static_cast<int32_t>(mode.dmPelsWidth);
        *height = static_cast<int32_t>(mode.dmPelsHeight);
    }
    return found;
}

// The library paths are UTF-16; wchar_t is the same 16-bit unit on Windows.
unsigned readCurrentDirectory(char16_t* buffer, unsigned capacity) {
    return GetCurrentDirectoryW(capacity, reinterpret_cast<wchar_t*>(buffer));
}

// Mapped without running DllMain and without loading its imports.
void* openLibraryForInspection(const char16_t* path) {
    return LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr,
                          DONT_RESOLVE_DLL_REFERENCES);
}

bool libraryExports(void* library, const char* name) {
    return GetProcAddress(static_cast<HMODULE>(library), name) != nullptr;
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool deleteFile(const char16_t* path) {
    return DeleteFileW(reinterpret_cast<const wchar_t*>(path)) != FALSE;
}

// Written through to the disk before the call returns.
bool replaceFile(const char* source, const char* target) {
    return MoveFileExA(source, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

// Wine's ntdll exports wine_get_version; Windows' does not.
bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FILE* openFileForReading(const char16_t* path) {
    return _wfopen(reinterpret_cast<const wchar_t*>(path), L"rb");
}
