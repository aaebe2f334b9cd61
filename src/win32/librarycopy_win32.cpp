// librarycopy_win32.cpp: the private copy of a library file that the loader
// maps under Wine (copyLibraryFile), in a new folder of its own in the
// user's temporary folder, and its removal with that folder.
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "gamefolder/imageexports.h"
#include "platform.h"
#include "win32_files.h"

namespace {

// Bytes copied at a time, on the stack of the thread that checks.
constexpr DWORD kChunkSize = 16384;
// "patchconfig-", two numbers of ten digits at most with a '-' between
// them, and the '\' before the file's name.
constexpr unsigned kFolderNameSize = 12 + 10 + 1 + 10 + 1;

// Names the folder "patchconfig-" with this process's number and `attempt`
// after the temporary folder's path of `length` characters (which ends in
// a '\'); its length.
unsigned nameFolder(wchar_t* path, unsigned length, DWORD attempt) {
    for (const wchar_t* c = L"patchconfig-"; *c != 0; ++c) path[length++] = *c;
    length = putNumber(path, length, GetCurrentProcessId());
    path[length++] = L'-';
    length = putNumber(path, length, attempt);
    path[length] = 0;
    return length;
}

// Copies one part at its own offset.  A chunk of zeros is not written: the
// new file reads as zeros there, and a sparse library stays sparse.
bool copyPart(HANDLE from, HANDLE to, const FilePart& part, char* buffer) {
    bool copied = true;
    for (uint32_t done = 0; copied && done < part.size;) {
        DWORD size = part.size - done < kChunkSize ? part.size - done : kChunkSize;
        OVERLAPPED at = {};
        at.Offset = part.offset + done;
        DWORD read = 0;
        copied = ReadFile(from, buffer, size, &read, &at) && read == size;
        bool zeros = copied;
        for (DWORD i = 0; zeros && i < size; ++i) zeros = buffer[i] == 0;
        DWORD written = size;
        if (copied && !zeros)
            copied = WriteFile(to, buffer, size, &written, &at) && written == size;
        done += size;
    }
    return copied;
}

}  // namespace

// The copy is written through a handle that shares nothing, then opened
// again as the folder's library is, for reading and its deletion and
// shared with readers alone: the loader, whose open shares reading and
// deletion, cannot open a file that a handle holds for writing.
FILE* copyLibraryFile(FILE* file, const char16_t* name, const FilePart* parts, unsigned count,
                      char16_t* path, unsigned capacity) {
    wchar_t* copyPath = reinterpret_cast<wchar_t*>(path);
    const wchar_t* fileName = reinterpret_cast<const wchar_t*>(name);
    DWORD temp = GetTempPathW(capacity, copyPath);
    bool room = temp > 0 && temp + kFolderNameSize + lstrlenW(fileName) < capacity;
    bool made = false;
    unsigned folderLength = 0;
    for (DWORD attempt = 0; room && !made && attempt < 100; ++attempt) {
        folderLength = nameFolder(copyPath, temp, attempt);
        made = CreateDirectoryW(copyPath, nullptr) != FALSE;
        room = made || GetLastError() == ERROR_ALREADY_EXISTS;
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (made) {
        copyPath[folderLength] = L'\\';
        lstrcpyW(copyPath + folderLength + 1, fileName);
        copy = CreateFileW(copyPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY, nullptr);
    }
    bool written = copy != INVALID_HANDLE_VALUE;
    char buffer[kChunkSize];
    for (unsigned i = 0; written && i < count; ++i)
        written = copyPart(fileHandle(file), copy, parts[i], buffer);
    LARGE_INTEGER length = {};
    length.QuadPart = readFileLength(file);
    written = written && length.QuadPart >= 0 &&
              SetFilePointerEx(copy, length, nullptr, FILE_BEGIN) && SetEndOfFile(copy);
    if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
    FILE* stream = written ? openLibraryFile(path) : nullptr;
    if (stream == nullptr && copy != INVALID_HANDLE_VALUE) DeleteFileW(copyPath);
    if (stream == nullptr && made) {
        copyPath[folderLength] = 0;
        RemoveDirectoryW(copyPath);
    }
    return stream;
}

// The file goes through its handle, then its folder, which is then empty.
void removeLibraryCopy(FILE* copy, const char16_t* path) {
    closeAndDeleteFile(copy, path);
    wchar_t folder[MAX_PATH];
    const wchar_t* full = reinterpret_cast<const wchar_t*>(path);
    const wchar_t* slash = wcsrchr(full, L'\\');
    size_t length = slash != nullptr ? static_cast<size_t>(slash - full) : 0;
    if (length > 0 && length < MAX_PATH) {
        std::memcpy(folder, full, length * sizeof(wchar_t));
        folder[length] = 0;
        RemoveDirectoryW(folder);
    }
}
