// installation.cpp: the start-up check of the game folder.  It tells whether
// tarvole.exe is the supported v1.21 (two fixed marks in the file), whether
// the patch's proxy wsock32.dll is there and exports `patch`, and deletes an
// old winmm.dll that exports `patch`.  Every finding is one status line.
// Under Wine, whose loader may hand back its own built-in library for the
// folder's file, the file's own export table decides.
#include "installation.h"

#include <cstdio>
#include <cstring>

#include "imageexports.h"
#include "platform.h"

namespace {

// The marks of the supported executable, compared byte for byte.
const char kExecutableName[] = "tarvole.exe";
const long kVersionOffset = 224;
const unsigned char kVersionMark[4] = {0xF5, 0x3D, 0xD3, 0x37};  // 0x37D33DF5
const long kLibraryNameOffset = 315030;
const char kLibraryNameMark[12] = "WSOCK32.dll";  // 11 characters and a zero

// Library paths are full UTF-16 paths built in MAX_PATH characters; the
// working directory is asked for with room for 248 characters and its
// terminator.
constexpr unsigned kPathSize = 260;
constexpr unsigned kDirectoryCapacity = 249;

// The line that follows the wsock32 step when the folder holds the patch's
// library but Wine put its built-in in its place.
const char kWineBuiltinLine[] =
    "Wine will not load the patch until wsock32 is set to \"native, builtin\"";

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

// Builds the working directory, a backslash and `fileName` (ASCII) into
// `path`.  Nothing is written past the area, and on failure `path` holds no
// usable path (it is left empty).
PathResult buildLibraryPath(char16_t (&path)[kPathSize], const char* fileName) {
    PathResult result = PathResult::built;
    unsigned length = readCurrentDirectory(path, kDirectoryCapacity);
    size_t nameLength = std::strlen(fileName);
    if (length == 0) {
        result = PathResult::noDirectory;
    } else if (length >= kDirectoryCapacity || path[length] != u'\0' ||
               length + 1 + nameLength + 1 > kPathSize) {
        result = PathResult::tooLong;
    } else {
        path[length] = u'\\';
        for (size_t i = 0; i <= nameLength; ++i)
            path[length + 1 + i] = static_cast<char16_t>(fileName[i]);
    }
    if (result != PathResult::built) path[0] = u'\0';
    return result;
}

// The line for a library whose path could not be built, so it was not checked.
void reportUnchecked(PathResult why, const char* noDirectoryLine, const char* tooLongLine) {
    StatusLog::report(why == PathResult::noDirectory ? noDirectoryLine : tooLongLine);
}

// What the check finds at a library path.
enum class LibraryFile {
    missing,         // not a library this process can load
    foreign,         // a library without the export `patch`
    patch,           // a library exporting `patch`
    patchNotLoaded,  // the file exports `patch`, but Wine loaded its built-in
};

// The file's own answer, read from its bytes.
ImageExport readFileExport(const char16_t* path) {
    ImageExport result = ImageExport::notAnImage;
    FILE* file = openFileForReading(path);
    if (file != nullptr) {
        result = findFileExport(file, "patch");
        std::fclose(file);
    }
    return result;
}

// Opens the library for inspection and looks up `patch`.  Under Wine the
// module may be Wine's built-in whatever the file holds, so the file's own
// bytes decide: a file that is no image reads as missing, as the loader
// refuses it when the file itself is loaded; a file without the export is
// foreign, and its module is not asked (Wine's lookup trusts the export
// table of a broken image and faults on it).
LibraryFile inspectLibrary(const char16_t* path) {
    LibraryFile found = LibraryFile::missing;
    void* library = openLibraryForInspection(path);
    if (library != nullptr) {
        bool wine = runsUnderWine();
        // On Windows the module is the file's, and it alone decides.
        ImageExport file = wine ? readFileExport(path) : ImageExport::exported;
        if (file == ImageExport::withoutExport) {
            found = LibraryFile::foreign;
        } else if (file == ImageExport::exported) {
            bool loaded = libraryExports(library, "patch");
            found = loaded ? LibraryFile::patch
                           : (wine ? LibraryFile::patchNotLoaded : LibraryFile::foreign);
        }
        closeLibrary(library);
    }
    return found;
}

// Step 2: the proxy library must be there and export `patch`.
void checkProxyLibrary() {
    char16_t path[kPathSize];
    PathResult built = buildLibraryPath(path, "wsock32.dll");
    if (built != PathResult::built) {
        reportUnchecked(built, "WSOCK32.DLL not checked: working folder unknown",
                        "WSOCK32.DLL not checked: working folder path too long");
    } else {
        LibraryFile found = inspectLibrary(path);
        if (found == LibraryFile::missing) StatusLog::report("Patched WSOCK32.DLL is missing");
        if (found == LibraryFile::foreign) StatusLog::report("Unknown WSOCK32.DLL found");
        if (found == LibraryFile::patchNotLoaded) StatusLog::report(kWineBuiltinLine);
    }
}

// Step 3: an old winmm.dll of the patch is deleted once it is released.
void removeOldLibrary() {
    char16_t path[kPathSize];
    PathResult built = buildLibraryPath(path, "winmm.dll");
    if (built != PathResult::built) {
        reportUnchecked(built, "WINMM.DLL not checked: working folder unknown",
                        "WINMM.DLL not checked: working folder path too long");
    } else {
        LibraryFile found = inspectLibrary(path);
        if (found == LibraryFile::patch || found == LibraryFile::patchNotLoaded) {
            StatusLog::report(deleteFile(path) ? "Old WINMM.DLL found and deleted"
                                               : "Failed to delete old WINMM.DLL");
        }
    }
}

}  // namespace

void checkGameFolder() {
    checkExecutable();
    checkProxyLibrary();
    removeOldLibrary();
}
