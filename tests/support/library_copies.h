// library_copies.h: whether a process left a copy of a library for Wine's
// loader behind, a folder "patchconfig-<process>-<n>" of the temporary
// folder, for the tests of the copy (in-process and through the program).
#pragma once

#include <windows.h>

#include <string>

inline bool libraryCopyLeft(DWORD processId) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring pattern =
        std::wstring(temp) + L"patchconfig-" + std::to_wstring(processId) + L"-*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return search != INVALID_HANDLE_VALUE;
}
