// installation.cpp: the start-up check of the game folder.  It tells whether
// tarvole.exe is the supported v1.21 (two fixed marks in the file), whether
// the patch's proxy wsock32.dll is there and exports `patch`, and deletes an
// old winmm.dll that exports `patch`.  Every finding is one status line.
#include "installation.h"

#include <cstdio>
#include <cstring>

#include "platform.h"

namespace {

// The marks of the supported executable, compared byte for byte.
const char kExecutableName[] = "tarvole.exe";
const long kVersionOffset = 224;
const unsigned char kVersionMark[4] = {0xF5, 0x3D, 0xD3, 0x37};  // 0x37D33DF5
const long kLibraryNameOffset = 315030;
const char kLibraryNameMark[12] = "WSOCK32.dll";  // 11 characters and a zero

// Library paths are full paths built in MAX_PATH bytes; the working
// directory is asked for with room for 248 characters and its terminator.
constexpr unsigned kPathSize = 260;
constexpr unsigned kDirectoryCapacity = 249;

// Reads `count` bytes at `offset`; true only when all of them were read.
bool readAt(FILE* file, long offset, unsigned char* bytes, size_t count) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

// Step 1: the two marks of tarvole.exe, by two positioned reads.
void checkExecutable() {
    FILE* file = std::fopen(kExecutableName, "rb");
    if (file == nullptr) {
        StatusLog::report("Failed to open TARVOLE.EXE");
    } else {
        unsigned char version[sizeof kVersionMark];
        unsigned char name[sizeof kLibraryNameMark];
        bool supported = readAt(file, kVersionOffset, version, sizeof version) &&
                         std::memcmp(version, kVersionMark, sizeof version) == 0 &&
                         readAt(file, kLibraryNameOffset, name, sizeof name) &&
                         std::memcmp(name, kLibraryNameMark, sizeof name) == 0;
        std::fclose(file);
        StatusLog::report(supported ? "Supported TARVOLE.EXE found"
                                    : "Unrecognised TARVOLE.EXE found (v1.21 is needed)");
    }
}

// Why a library path could not be built.
enum class PathResult { built, noDirectory, tooLong };

// Builds the working directory, a backslash and `fileName` into `path`.
// Nothing is written past the area, and on failure `path` holds no usable
// path (it is left empty).
PathResult buildLibraryPath(char (&path)[kPathSize], const char* fileName) {
    PathResult result = PathResult::built;
    unsigned length = readCurrentDirectory(path, kDirectoryCapacity);
    size_t nameLength = std::strlen(fileName);
    if (length == 0) {
        result = PathResult::noDirectory;
    } else if (length >= kDirectoryCapacity || path[length] != '\0' ||
               length + 1 + nameLength + 1 > kPathSize) {
        result = PathResult::tooLong;
    } else {
        path[length] = '\\';
        std::memcpy(path + length + 1, fileName, nameLength + 1);
    }
    if (result != PathResult::built) path[0] = '\0';
    return result;
}

// The line for a library whose path could not be built, so it was not checked.
void reportUnchecked(PathResult why, const char* noDirectoryLine, const char* tooLongLine) {
    StatusLog::report(why == PathResult::noDirectory ? noDirectoryLine : tooLongLine);
}

// Step 2: the proxy library must be there and export `patch`.
void checkProxyLibrary() {
    char path[kPathSize];
    PathResult built = buildLibraryPath(path, "wsock32.dll");
    if (built != PathResult::built) {
        reportUnchecked(built, "WSOCK32.DLL not checked: working folder unknown",
                        "WSOCK32.DLL not checked: working folder path too long");
    } else {
        void* library = openLibraryForInspection(path);
        if (library == nullptr) {
            StatusLog::report("Patched WSOCK32.DLL is missing");
        } else {
            bool patched = libraryExports(library, "patch");
            closeLibrary(library);
            if (!patched) StatusLog::report("Unknown WSOCK32.DLL found");
        }
    }
}

// Step 3: an old winmm.dll of the patch is deleted once it is released.
void removeOldLibrary() {
    char path[kPathSize];
    PathResult built = buildLibraryPath(path, "winmm.dll");
    if (built != PathResult::built) {
        reportUnchecked(built, "WINMM.DLL not checked: working folder unknown",
                        "WINMM.DLL not checked: working folder path too long");
    } else {
        void* library = openLibraryForInspection(path);
        if (library != nullptr) {
            bool old = libraryExports(library, "patch");
            closeLibrary(library);
            if (old) {
                StatusLog::report(deleteFile(path) ? "Old WINMM.DLL found and deleted"
                                                   : "Failed to delete old WINMM.DLL");
            }
        }
    }
}

}  // namespace

void checkGameFolder() {
    checkExecutable();
    checkProxyLibrary();
    removeOldLibrary();
}
