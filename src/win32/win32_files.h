// win32_files.h: what the Win32 files of platform.h share: the system
// handle behind a stream, and the decimal numbers in the names of the
// files that they make beside others.
#pragma once

#include <io.h>
#include <windows.h>

#include <cstdio>

inline HANDLE fileHandle(FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Writes `n` in decimal at `at` of `text`; the position after it.
template <typename Char>
unsigned putNumber(Char* text, unsigned at, DWORD n) {
    Char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = static_cast<Char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) text[at++] = digits[--count];
    return at;
}
