// crtstdio.cpp: keeps the program's formatted stream output on msvcrt.
// libstdc++ turns on MinGW's own C99 printf for all C++ code, whatever the
// build defines, and that printf with its floating-point converter would
// more than double the size of the program.  The streams the program
// writes need nothing beyond what msvcrt's fprintf does, so MinGW's entry
// point is given here and hands the call to msvcrt.  Linked into
// patchconfig.exe only; the test programs keep MinGW's printf.
#include <cstdarg>
#include <cstdio>

extern "C" int __cdecl __mingw_vfprintf(FILE* stream, const char* format, va_list arguments) {
    return __ms_vfprintf(stream, format, arguments);
}
