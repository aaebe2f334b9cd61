// same_file.h: whether an open handle is the file that a path names now,
// by volume and file index, for the tests' stand-ins of another program
// (the in-memory platform's removal, the call hold's choice of calls).
#pragma once

#include <windows.h>

inline bool isFileAt(HANDLE file, const char* path) {
    HANDLE named = CreateFileA(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION own{};
    BY_HANDLE_FILE_INFORMATION other{};
    bool same = named != INVALID_HANDLE_VALUE && GetFileInformationByHandle(file, &own) &&
                GetFileInformationByHandle(named, &other) &&
                own.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
                own.nFileIndexHigh == other.nFileIndexHigh &&
                own.nFileIndexLow == other.nFileIndexLow;
    if (named != INVALID_HANDLE_VALUE) CloseHandle(named);
    return same;
}
