// file_access.cpp: the game folder set-ups and the file identities of
// file_access.h, over the Win32 security and file information calls.
#include "file_access.h"

#include <ostream>
#include <vector>

#include "folder_rights.h"

namespace file_access {

// Attributes and index come from an open handle, the security descriptor from a second look by
// path. A file that cannot be opened gives the empty Identity, so a test should make sure that the
// file exists before it compares two of them.
Identity identityOf(const std::string& path) {
    Identity identity;
    HANDLE file =
        CreateFileA(path.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file, &info)) {
        identity.attributes = info.dwFileAttributes;
        identity.indexHigh = info.nFileIndexHigh;
        identity.indexLow = info.nFileIndexLow;
    }
    CloseHandle(file);
    const SECURITY_INFORMATION parts =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    // With no buffer this call only reports the size needed; the call below fetches the
    // descriptor. If no size comes back, security stays empty.
    GetFileSecurityA(path.c_str(), parts, nullptr, 0, &needed);
    std::vector<char> descriptor(needed);
    if (needed > 0 && GetFileSecurityA(path.c_str(), parts, descriptor.data(), needed, &needed))
        identity.security.assign(descriptor.data(), needed);
    return identity;
}

// The descriptor can be compared byte for byte because the self-relative form holds offsets and no
// pointers.
bool operator==(const Identity& a, const Identity& b) {
    return a.attributes == b.attributes && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow &&
           a.security == b.security;
}

void PrintTo(const Identity& identity, std::ostream* out) {
    *out << "attributes 0x" << std::hex << identity.attributes << " index " << identity.indexHigh
         << ":" << identity.indexLow << std::dec << " security " << identity.security.size()
         << " bytes";
    // Going through unsigned char keeps a byte such as 0xFF from printing as ffffffff. The stream
    // is put back to decimal because the test's message goes on using it.
    for (unsigned char c : identity.security) *out << ' ' << std::hex << int(c) << std::dec;
}

// Tries the right out instead of relying on the change, since some users can create files
// regardless.
bool takeNoNewFiles(const std::string& folder) {
    folder_rights::takeNoNewFiles(folder);
    std::string probe = folder + "\\probe";
    // CREATE_NEW also fails on an existing file, so the folder must not already hold one named
    // probe.
    HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return true;
    CloseHandle(file);
    DeleteFileA(probe.c_str());
    return false;
}

namespace {

// The offset's low half stays 0. The byte lies far beyond the content, which Windows allows, so
// holding it does not block reads or writes of the settings themselves.
OVERLAPPED savingLockRange() {
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

}  // namespace

HANDLE holdSavingLock(const std::string& path, bool wholeFile) {
    // Shares reading and writing, so the program under test can open the file and meets the lock,
    // not a sharing error.
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED range = wholeFile ? OVERLAPPED{} : savingLockRange();
    DWORD length = wholeFile ? MAXDWORD : 1;
    // Fails at once if another handle holds the range, so a test does not hang here. The
    // whole-file lock starts at offset 0 with both length halves at their maximum.
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length,
                   wholeFile ? MAXDWORD : 0, &range))
        return file;
    CloseHandle(file);
    return nullptr;
}

// An unlock must name exactly the range that was locked, so wholeFile has to be the same as in
// holdSavingLock.
void releaseLock(HANDLE file, bool wholeFile) {
    OVERLAPPED range = wholeFile ? OVERLAPPED{} : savingLockRange();
    UnlockFileEx(file, 0, wholeFile ? MAXDWORD : 1, wholeFile ? MAXDWORD : 0, &range);
    CloseHandle(file);
}

void* mapFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    // The zero sizes mean the file's current length; an empty file cannot be mapped and gives
    // null.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    // The view keeps the mapping and the file in use.
    if (mapping != nullptr) CloseHandle(mapping);
    CloseHandle(file);
    return view;
}

void unmapFile(void* view) { UnmapViewOfFile(view); }

bool overwriteOpenFile(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The write leaves the file pointer behind the last new byte, and SetEndOfFile cuts there: 3
    // bytes over a file of 10 leave 3. The cut comes only after a complete write.
    bool done =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && SetEndOfFile(file);
    CloseHandle(file);
    return done;
}

namespace {

std::wstring wideOf(const std::string& text, UINT codePage) {
    // The length counts the terminating null: "ab" gives 3 and a string of 2 characters. A failed
    // conversion gives 0 and so an empty string.
    int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1) MultiByteToWideChar(codePage, 0, text.c_str(), -1, &wide[0], length);
    return wide;
}

// The Unix path of a file under Wine, from its ntdll's own conversion.
std::wstring unixPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    // Looked up at run time because only Wine exports it; on Windows the result is an empty path.
    auto convert = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    char* name = convert != nullptr ? convert(wideOf(path, CP_ACP).c_str()) : nullptr;
    std::wstring result = name != nullptr ? wideOf(name, CP_UTF8) : std::wstring();
    // The caller owns the returned name, which comes from the process heap; it is freed after the
    // copy above.
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

}  // namespace

// Wine starts a Unix program given by its path on drive Z:, the root.
bool renameFromOutside(const std::string& from, const std::string& to) {
    std::wstring source = unixPath(from);
    std::wstring target = unixPath(to);
    // Ends here on Windows, before any program is started.
    if (source.empty() || target.empty()) return false;
    // The quotes keep a path with spaces in one piece, and -f stops mv from asking before it
    // overwrites.
    std::wstring line = L"mv -f \"" + source + L"\" \"" + target + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\mv", &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The handle of a Unix process does not wait for its end: the rename's
    // own effect is waited for.
    bool gone = false;
    // Looks every 10 ms for up to about 5 seconds. The old name disappearing is the sign of
    // success; the target is not checked.
    for (int waited = 0; !gone && waited < 5000; waited += 10) {
        gone = GetFileAttributesA(from.c_str()) == INVALID_FILE_ATTRIBUTES;
        if (!gone) Sleep(10);
    }
    return gone;
}

std::string unixPathOf(const std::string& path) {
    std::wstring wide = unixPath(path);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(length > 0 ? length - 1 : 0, '\0');
    if (length > 1)
        WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, &result[0], length, nullptr, nullptr);
    return result;
}

bool startOutside(const std::string& script) {
    std::wstring line = L"sh -c \"" + wideOf(script, CP_UTF8) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(L"Z:\\bin\\sh", &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

int runCommand(const std::string& commandLine, const std::string& folder) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcess takes a writable command line, so the constant argument is copied.
    std::string line = commandLine;
    // Without a program name, the first word of the line is looked up along the search path, so
    // "attrib" needs no folder.
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.c_str(), &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

}  // namespace file_access
