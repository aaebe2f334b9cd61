// platform_win32.cpp: platform.h over Win32: the dialog's controls and its
// resolution list, the working directory, the library loader, the deletion
// of a library, what the settings file needs beyond the runtime's streams, a
// library's image as the loader mapped it, and whether the program runs
// under Wine, with the registry read there.  The display's part is in
// displaymodes_win32.cpp.
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "resource.h"
#include "ui.h"
#include "win32_files.h"

HWND dialogHandle;
HWND resolutionListHandle;
HWND statusListHandle;

// The two lists are looked up once, here: the start-up sends them hundreds
// of messages, and a lookup by id (SendDlgItemMessageA does one each time)
// walks the dialog's children, which under Wine is a round trip to the
// server every time.  The status lines of the reads done ahead go in first.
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

// The settings file.  msvcrt's fopen has no exclusive mode and neither it
// nor _open lets a file be removed while it is open, so a new file comes
// from CreateFileA; the lock, the length and the positioned write need the
// system handle or the descriptor behind the stream.
namespace {

// Far past any data, so that the lock serves as a mutex between copies of
// the program without holding up anyone who reads or writes the file.
const DWORD kLockOffsetHigh = 0x7FFFFFFF;

// The bounded waits for another process: for the lock, and for a file
// that another handle holds open to be replaced.
const DWORD kWaitMs = 5000;
const DWORD kRetryMs = 20;

// Whether two handles are of one file: the same volume and file index.
bool sameFile(HANDLE one, HANDLE other) {
    BY_HANDLE_FILE_INFORMATION a = {};
    BY_HANDLE_FILE_INFORMATION b = {};
    return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// The path of the open file as the system resolves it, links followed
// (Wine gives the real Unix path, which it keeps for every open file);
// false where the system cannot tell (before Windows Vista).
bool finalPath(HANDLE file, wchar_t* path, DWORD capacity) {
    using GetFinalPath = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
    auto getFinalPath = reinterpret_cast<GetFinalPath>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetFinalPathNameByHandleW")));
    DWORD length = getFinalPath != nullptr ? getFinalPath(file, path, capacity, 0) : 0;
    return length > 0 && length < capacity;
}

// errno for a failed CreateFileA, as msvcrt's _open sets it for the errors
// that the save tells apart.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_WRITE_PROTECT:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_FAIL_I24:
        case ERROR_DRIVE_LOCKED:
        case ERROR_SEEK_ON_DEVICE:
        case ERROR_NOT_LOCKED:
        case ERROR_LOCK_FAILED:
            return EACCES;
        default:
            return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EINVAL;
    }
}

}  // namespace

// Shared for deletion too, so that closeAndRemoveFile can open the file
// for its removal while this handle is open.
FILE* createNewFile(const char* name) {
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
    FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "w+b");
    if (stream == nullptr) {
        int error = errno;
        if (descriptor < 0)
            CloseHandle(file);
        else
            _close(descriptor);
        DeleteFileA(name);
        errno = error;
    }
    return stream;
}

// msvcrt's fopen leaves the system's error of its CreateFile, which tells a
// file that another handle does not share from a denial.
bool openFailedAsInUse() {
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// The lock is tried without waiting, again every 20 ms, so that a lock that
// another process never lets go costs a bounded wait.  An error other than
// the lock being held means locks are not to be had here.
bool lockFile(FILE* stream, bool shared) {
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (shared ? 0 : LOCKFILE_EXCLUSIVE_LOCK);
    DWORD started = GetTickCount();
    bool held = false;
    bool waiting = true;
    while (waiting) {
        OVERLAPPED range = {};
        range.OffsetHigh = kLockOffsetHigh;
        held = LockFileEx(fileHandle(stream), flags, 0, 1, 0, &range) != FALSE;
        bool busy = !held && GetLastError() == ERROR_LOCK_VIOLATION;
        waiting = busy && GetTickCount() - started < kWaitMs;
        if (waiting) Sleep(kRetryMs);
        if (!held && !busy) held = true;
    }
    return held;
}

void unlockFile(FILE* stream) {
    OVERLAPPED range = {};
    range.OffsetHigh = kLockOffsetHigh;
    UnlockFileEx(fileHandle(stream), 0, 1, 0, &range);
}

namespace {

using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// Renames the file of `removal` to `name` with ".removed" and this
// process's number, beside it, through the handle: the name is free at
// once, where a removal frees it only at the last close, and under Wine
// only in this prefix's server.  Where that fails, the file keeps its name
// until its removal.
void giveUpName(SetInformation setInformation, HANDLE removal, const char* name) {
    char full[MAX_PATH + 24];
    DWORD length = GetFullPathNameA(name, MAX_PATH, full, nullptr);
    if (length > 0 && length < MAX_PATH) {
        const char* suffix = ".removed";
        for (const char* c = suffix; *c != 0; ++c) full[length++] = *c;
        length = putNumber(full, length, GetCurrentProcessId());
        full[length] = 0;
        alignas(8) char buffer[sizeof(FILE_RENAME_INFO) + sizeof full * sizeof(wchar_t)] = {};
        auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
        int characters =
            MultiByteToWideChar(CP_ACP, 0, full, -1, rename->FileName, sizeof full) - 1;
        rename->FileNameLength = static_cast<DWORD>(characters) * sizeof(wchar_t);
        if (characters > 0) setInformation(removal, FileRenameInfo, rename, sizeof buffer);
    }
}

}  // namespace

// The removal goes through a second handle that may delete, opened by the
// name and kept only where it is the stream's own file: the same volume and
// file index.  Handles of fopen do not share deletion, so that open fails
// while another process holds the file (Windows and Wine alike), and while
// it is open, no such process can open the file.  It is closed last, after
// the stream: Wine lets a file whose removal is pending be opened again
// and removes it at its last close, so a copy that opened it between the
// unlock and the close would save into a file about to go.  (Wine's own
// removal at the close checks again that the name still names the file.)
// SetFileInformationByHandle came with Windows Vista; it is looked up.
bool closeAndRemoveFile(FILE* stream, const char* name) {
    auto setInformation = reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    HANDLE removal = INVALID_HANDLE_VALUE;
    if (setInformation != nullptr)
        removal = CreateFileA(name, DELETE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool same = removal != INVALID_HANDLE_VALUE && sameFile(fileHandle(stream), removal);
    if (same) giveUpName(setInformation, removal, name);
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool removed =
        same && setInformation(removal, FileDispositionInfo, &disposition, sizeof disposition);
    unlockFile(stream);
    std::fclose(stream);
    if (removal != INVALID_HANDLE_VALUE) CloseHandle(removal);
    return removed;
}

// The replace of a settings file: the paths of the file replaced and of its
// replacement, for the one replace in hand.  Long enough for a full path
// in the \\?\ form that GetFinalPathNameByHandleW gives, and a suffix.
// In .bss by name, as the display modes are (displaymodes_win32.cpp).
namespace {

const DWORD kPathCapacity = 2 * MAX_PATH;
__attribute__((section(".bss"))) wchar_t replacedPath[kPathCapacity];
__attribute__((section(".bss"))) wchar_t replacementPath[kPathCapacity + 16];

// `name` beside the replaced file, with ".new" and the number `n`.
void nameReplacement(unsigned n) {
    unsigned length = 0;
    for (; replacedPath[length] != 0; ++length) replacementPath[length] = replacedPath[length];
    for (const wchar_t* c = L".new"; *c != 0; ++c) replacementPath[length++] = *c;
    length = putNumber(replacementPath, length, n);
    replacementPath[length] = 0;
}

// The access rights of the old file go to its replacement through ntdll,
// which every process has loaded, as the program imports no advapi32.
// Under Wine they become the Unix mode of the new file.
void copyAccessRights(HANDLE from, HANDLE to) {
    using QuerySecurity =
        LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, ULONG, PULONG);
    using SetSecurity = LONG(WINAPI*)(HANDLE, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    auto query = reinterpret_cast<QuerySecurity>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySecurityObject")));
    auto set = reinterpret_cast<SetSecurity>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetSecurityObject")));
    alignas(8) char descriptor[1024];
    ULONG needed = 0;
    if (query != nullptr && set != nullptr &&
        query(from, DACL_SECURITY_INFORMATION, descriptor, sizeof descriptor, &needed) == 0)
        set(to, DACL_SECURITY_INFORMATION, descriptor);
}

}  // namespace

// The real place is the file's final path, through symbolic links (Wine
// gives a Unix link's target there too); where the system has no final
// paths (Windows XP), the name.  The attributes that a new file can take
// are given at its creation; read-only is not among them, since a
// read-only file is never opened for a save.
FILE* createReplacement(FILE* like, const char* name) {
    HANDLE old = fileHandle(like);
    if (!finalPath(old, replacedPath, kPathCapacity))
        MultiByteToWideChar(CP_ACP, 0, name, -1, replacedPath, kPathCapacity);
    BY_HANDLE_FILE_INFORMATION info = {};
    bool single = GetFileInformationByHandle(old, &info) && info.nNumberOfLinks == 1;
    DWORD attributes =
        info.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    HANDLE file = INVALID_HANDLE_VALUE;
    bool taken = single;
    for (unsigned attempt = 0; taken && attempt < 100; ++attempt) {
        nameReplacement(GetCurrentProcessId() * 100 + attempt);
        file = CreateFileW(replacementPath, GENERIC_READ | GENERIC_WRITE | WRITE_DAC,
                           FILE_SHARE_READ, nullptr, CREATE_NEW,
                           attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD error = GetLastError();
        taken = file == INVALID_HANDLE_VALUE &&
                (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS);
    }
    FILE* stream = nullptr;
    if (file != INVALID_HANDLE_VALUE) {
        copyAccessRights(old, file);
        int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
        stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "w+b");
        if (stream == nullptr) {
            if (descriptor < 0)
                CloseHandle(file);
            else
                _close(descriptor);
            DeleteFileW(replacementPath);
        }
    }
    return stream;
}

// Wine refuses to replace a file that any handle holds open, with access
// denied; Windows, one that a handle holds without sharing its deletion.
bool placeReplacement(FILE* replacement) {
    std::fclose(replacement);
    DWORD started = GetTickCount();
    bool placed = false;
    bool trying = true;
    while (trying) {
        placed = MoveFileExW(replacementPath, replacedPath,
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        DWORD error = GetLastError();
        trying = !placed && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                 GetTickCount() - started < kWaitMs;
        if (trying) Sleep(kRetryMs);
    }
    if (!placed) DeleteFileW(replacementPath);
    return placed;
}

void discardReplacement(FILE* replacement) {
    std::fclose(replacement);
    DeleteFileW(replacementPath);
}

// The same volume and file index as the file that the name opens now.
bool namesOpenFile(FILE* stream, const char* name) {
    HANDLE named = CreateFileA(name, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool same = named != INVALID_HANDLE_VALUE && sameFile(fileHandle(stream), named);
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    return same;
}

bool setFileLength(FILE* stream, long length) { return _chsize(_fileno(stream), length) == 0; }

// One WriteFile at the offset that the request names; the stream's own
// position and buffer are not involved.
bool writeFileAt(FILE* stream, long offset, const char* bytes, size_t length) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    DWORD written = 0;
    return WriteFile(fileHandle(stream), bytes, static_cast<DWORD>(length), &written, &at) &&
           written == length;
}

bool flushFileToDisk(FILE* stream) { return FlushFileBuffers(fileHandle(stream)) != FALSE; }

// Wine's ntdll exports wine_get_version; Windows' does not.
bool runsUnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The library files.  A stream over a handle that shares reading alone:
// the loader, which opens the file to read and map it, may, but no other
// process can write, rename or delete the file meanwhile.  The handle may
// delete, so that a deletion removes the very file that was checked.
FILE* openLibraryFile(const char16_t* path) {
    HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ | DELETE, FILE_SHARE_READ,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_READ, FILE_SHARE_READ,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    int descriptor = file == INVALID_HANDLE_VALUE
                         ? -1
                         : _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_RDONLY);
    FILE* stream = descriptor < 0 ? nullptr : _fdopen(descriptor, "rb");
    if (stream == nullptr && descriptor >= 0) _close(descriptor);
    if (descriptor < 0 && file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return stream;
}

int64_t readFileLength(FILE* stream) {
    LARGE_INTEGER size = {};
    return GetFileSizeEx(fileHandle(stream), &size) ? size.QuadPart : -1;
}

// One ReadFile at the offset, past the stream's buffer and position.
bool readFileAt(FILE* stream, uint64_t offset, void* bytes, uint32_t count) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    return ReadFile(fileHandle(stream), bytes, count, &read, &at) && read == count;
}

// A link is told by where the file really lies: its final path must be
// that of the folder it is named in, with its own name.  A symbolic link
// or a junction to elsewhere, on the file or on the folder's way to it, a
// Unix symbolic link under Wine (which shows no reparse point), all give
// another path.  A reparse point on the file itself is a link too.
bool isLinkedFile(FILE* stream, const char16_t* path) {
    const wchar_t* name = reinterpret_cast<const wchar_t*>(path);
    HANDLE file = fileHandle(stream);
    BY_HANDLE_FILE_INFORMATION information = {};
    bool linked = !GetFileInformationByHandle(file, &information) ||
                  (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    wchar_t folderPath[MAX_PATH] = {};
    const wchar_t* slash = wcsrchr(name, L'\\');
    size_t folderLength = slash != nullptr ? static_cast<size_t>(slash - name) : 0;
    if (folderLength > 0 && folderLength < MAX_PATH) wcsncpy(folderPath, name, folderLength);
    HANDLE folder = folderLength > 0 && folderLength < MAX_PATH
                        ? CreateFileW(folderPath, FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                        : INVALID_HANDLE_VALUE;
    wchar_t own[2 * MAX_PATH];
    wchar_t expected[2 * MAX_PATH];
    if (!linked && folder != INVALID_HANDLE_VALUE && finalPath(file, own, 2 * MAX_PATH) &&
        finalPath(folder, expected, MAX_PATH)) {
        size_t length = wcslen(expected);
        expected[length] = L'\\';
        lstrcpynW(expected + length + 1, slash + 1, static_cast<int>(2 * MAX_PATH - length - 1));
        linked = lstrcmpiW(own, expected) != 0;
    }
    if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
    return linked;
}

// The deletion is set on the stream's own handle; before Windows Vista,
// which cannot, by the name once the stream is closed.
bool closeAndDeleteFile(FILE* stream, const char16_t* path) {
    using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
    auto setInformation = reinterpret_cast<SetInformation>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
    FILE_DISPOSITION_INFO disposition = {TRUE};
    bool deleted =
        setInformation != nullptr &&
        setInformation(fileHandle(stream), FileDispositionInfo, &disposition, sizeof disposition);
    std::fclose(stream);
    if (setInformation == nullptr)
        deleted = DeleteFileW(reinterpret_cast<const wchar_t*>(path)) != FALSE;
    return deleted;
}

// Free addresses only, from the first page of the range to its last.
bool isAddressRangeFree(uint32_t start, uint32_t size) {
    uint64_t end = uint64_t{start} + size;
    bool free = size > 0;
    for (uint64_t at = start; free && at < end;) {
        MEMORY_BASIC_INFORMATION region = {};
        free = VirtualQuery(reinterpret_cast<const void*>(static_cast<uintptr_t>(at)), &region,
                            sizeof region) != 0 &&
               region.State == MEM_FREE;
        at = reinterpret_cast<uintptr_t>(region.BaseAddress) + uint64_t{region.RegionSize};
    }
    return free;
}

// Every page of the range must belong to the library's own view, be
// committed and readable: the loader faults on any other page.  A page
// that may only be run is readable on x86, as the loader's own lookup
// finds, under Wine as on Windows.
bool readLibraryImage(void* library, uint32_t offset, void* bytes, uint32_t count) {
    const char* base = static_cast<const char*>(library);
    uintptr_t begin = reinterpret_cast<uintptr_t>(base) + offset;
    uintptr_t end = begin + count;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE |
                           PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    bool inImage = end >= begin;
    for (uintptr_t at = begin; inImage && at < end;) {
        MEMORY_BASIC_INFORMATION region = {};
        inImage = VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) != 0 &&
                  region.AllocationBase == library && region.State == MEM_COMMIT &&
                  (region.Protect & readable) != 0 && (region.Protect & PAGE_GUARD) == 0;
        at = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    }
    if (inImage) std::memcpy(bytes, base + offset, count);
    return inImage;
}

unsigned readEnvironmentText(const char* name, char* text, unsigned capacity) {
    return GetEnvironmentVariableA(name, text, capacity);
}

// The registry calls live in advapi32, which the program does not import:
// they are looked up in the system folder's advapi32 for this one read.
bool readUserRegistryText(const char* key, const char16_t* name, char* text, unsigned capacity) {
    using OpenKey = LONG(WINAPI*)(HKEY, LPCWSTR, DWORD, REGSAM, PHKEY);
    using QueryValue = LONG(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
    using CloseKey = LONG(WINAPI*)(HKEY);
    bool found = false;
    HMODULE advapi32 = loadSystemLibrary(L"advapi32.dll");
    FARPROC open = advapi32 ? GetProcAddress(advapi32, "RegOpenKeyExW") : nullptr;
    FARPROC query = advapi32 ? GetProcAddress(advapi32, "RegQueryValueExW") : nullptr;
    FARPROC close = advapi32 ? GetProcAddress(advapi32, "RegCloseKey") : nullptr;
    wchar_t wideKey[128] = {};
    for (unsigned i = 0; key[i] != '\0' && i + 1 < 128; ++i) wideKey[i] = key[i];
    const wchar_t* wideName = reinterpret_cast<const wchar_t*>(name);
    HKEY opened = nullptr;
    if (open && query && close &&
        reinterpret_cast<OpenKey>(reinterpret_cast<void*>(open))(
            HKEY_CURRENT_USER, wideKey, 0, KEY_QUERY_VALUE, &opened) == ERROR_SUCCESS) {
        wchar_t data[64] = {};
        DWORD size = capacity < 64 ? capacity * sizeof(wchar_t) : sizeof data;
        LONG status = reinterpret_cast<QueryValue>(reinterpret_cast<void*>(query))(
            opened, wideName, nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size);
        // A value longer than the area (ERROR_MORE_DATA) counts as not there.
        found = status == ERROR_SUCCESS;
        unsigned count = 0;
        for (; status == ERROR_SUCCESS && count + 1 < capacity && count < size / sizeof(wchar_t) &&
               data[count] != 0;
             ++count)
            text[count] = data[count] < 0x80 ? static_cast<char>(data[count]) : '?';
        if (capacity > 0) text[count] = '\0';
        reinterpret_cast<CloseKey>(reinterpret_cast<void*>(close))(opened);
    }
    if (advapi32 != nullptr) FreeLibrary(advapi32);
    return found;
}
