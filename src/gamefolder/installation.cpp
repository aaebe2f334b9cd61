// installation.cpp: the start-up check of the game folder.  It tells whether
// tarvole.exe is the supported v1.21 (two fixed marks in the file), whether
// the patch's proxy wsock32.dll is there and exports `patch`, and deletes an
// old winmm.dll that exports `patch`.  Every finding is one status line.
// No code of a library runs: its export table is read, from the image the
// loader mapped, before the loader is asked, and a forwarded `patch` or a
// table whose search would read outside the image counts as none.  The
// file's headers are checked before the loader sees it; under Wine the
// loader sees a private copy of it, and the copy is what is checked.
// Under Wine, whose loader may hand back its own built-in library for the
// folder's file, the file's own bytes decide.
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

// Where Wine's registry keeps the load order that tarvole.exe gets for
// wsock32: Wine takes the value named with the full path of the folder's
// library without ".dll", then "*wsock32", then "wsock32", each first from
// the game's own key and then from the default one, and the first value
// present decides.  Its loader reads a value into 68 bytes of data, 33
// characters and the terminator, and takes a longer one as not there
// (measured on Wine 8.0 and 10.0).
const char* const kLoadOrderKeys[] = {"Software\\Wine\\AppDefaults\\tarvole.exe\\DllOverrides",
                                      "Software\\Wine\\DllOverrides"};
const char16_t kStarredName[] = u"*wsock32";
const char16_t kPlainName[] = u"wsock32";
constexpr unsigned kLoadOrderCapacity = 34;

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
    foreign,         // a library without the export `patch`, or where it forwards or
                     // its table is broken
    patch,           // a library exporting `patch`
    patchNotLoaded,  // the file exports `patch`, but Wine loaded its built-in
    uncopied,        // an image that could not be copied for Wine's loader, not checked
};

// The headers by which a module is told from the file: the DOS header and
// the COFF file header (machine, sections, time stamp), which the loader
// maps as they are in the file.
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kFileHeaderSize = 24;

// Whether the module is the file itself, mapped, rather than a library that
// Wine put in its place: its own built-in, which it also gives for a file
// that carries the built-ins' mark.
bool moduleIsTheFile(void* library, FILE* file) {
    unsigned char mapped[kDosHeaderSize + kFileHeaderSize];
    unsigned char own[sizeof mapped];
    bool read = readLibraryImage(library, 0, mapped, kDosHeaderSize) &&
                readFileAt(file, 0, own, kDosHeaderSize);
    uint32_t header = 0;
    for (int i = 3; read && i >= 0; --i) header = header << 8 | mapped[0x3C + i];
    read = read && readLibraryImage(library, header, mapped + kDosHeaderSize, kFileHeaderSize) &&
           readFileAt(file, header, own + kDosHeaderSize, kFileHeaderSize);
    return read && std::memcmp(mapped, own, sizeof mapped) == 0;
}

// The folder's own module: its mapped export table is read first, and the
// loader is asked only where its lookup finds an entry point in the image or
// none at all.  A forwarder would make the loader load and run its target,
// and a table whose search reads outside the image would make it fault.
LibraryFile inspectModule(void* library) {
    ImageSource mapped{readLibraryImage, library, UINT32_MAX, true,
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(library))};
    ImageExport found = findImageExport(mapped, "patch");
    bool safe = found == ImageExport::exported || found == ImageExport::withoutExport;
    return safe && libraryExports(library, "patch") ? LibraryFile::patch : LibraryFile::foreign;
}

// The open library file as the export reader reads it: its length, as far
// as an image's offsets reach, and positioned reads in 64 bits; an image
// that cannot go at its own base must find it free in this process.
bool readLibraryFile(void* context, uint32_t offset, void* bytes, uint32_t count) {
    return readFileAt(static_cast<FILE*>(context), offset, bytes, count);
}

ImageSource fileSource(FILE* file, int64_t length) {
    uint32_t size = length > int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(length);
    return ImageSource{readLibraryFile, file, size, false, 0, isAddressRangeFree};
}

// Looks up `patch` in the library file open at `path`, which the loader
// is given.  The file is read first, by the rules by which the loaders map
// an image: one that they refuse, or on which Wine's loader faults, is
// never handed to the loader and counts as missing.  Under Wine, where the
// loader may hand back its own built-in in place of the file, the file's
// bytes decide wherever the module is not the file mapped.
LibraryFile inspectImage(FILE* file, const char16_t* path) {
    LibraryFile found = LibraryFile::missing;
    int64_t length = readFileLength(file);
    ImageSource source = fileSource(file, length);
    void* library = length >= 0 && isImage(source) ? openLibraryForInspection(path) : nullptr;
    if (library != nullptr) {
        bool winesOwn = runsUnderWine() && !moduleIsTheFile(library, file);
        ImageExport inFile = winesOwn ? findImageExport(source, "patch") : ImageExport::notAnImage;
        if (winesOwn && inFile != ImageExport::notAnImage)
            found = inFile == ImageExport::exported ? LibraryFile::patchNotLoaded
                                                    : LibraryFile::foreign;
        else if (!winesOwn)
            found = inspectModule(library);
        closeLibrary(library);
    }
    return found;
}

// Looks up `patch` in the folder's library file `name`, open at `path`.
// The file stays open, sharing neither writing nor deletion, until the
// loader is done with it: on Windows the loader then maps the file that
// was read.  Wine's sharing does not hold off Unix processes, so there
// the loader gets a private copy, of the same name so that Wine's load
// order by name holds for it, of the parts of the file that it maps, read
// through the open file; the copy is read and loaded, and removed after.
// Where no copy can be made, the loader is not asked.
LibraryFile inspectLibrary(FILE* file, const char16_t* path, const char16_t* name) {
    LibraryFile found = LibraryFile::missing;
    if (!runsUnderWine()) {
        found = inspectImage(file, path);
    } else {
        int64_t length = readFileLength(file);
        FilePart parts[kMaxImageParts];
        uint32_t count = length >= 0 ? imageParts(fileSource(file, length), parts) : 0;
        char16_t copyPath[kPathSize];
        FILE* copy =
            count > 0 ? copyLibraryFile(file, name, parts, count, copyPath, kPathSize) : nullptr;
        if (count > 0 && copy == nullptr) found = LibraryFile::uncopied;
        if (copy != nullptr) {
            found = inspectImage(copy, copyPath);
            removeLibraryCopy(copy, copyPath);
        }
    }
    return found;
}

// Whether a load order puts native first: the first of its comma- or
// space-separated words that begins with n or b (in either case) begins
// with n.  Wine reads a word by its first letter and skips others.
bool nativeFirst(const char* order) {
    bool decided = false;
    bool native = false;
    bool wordStart = true;
    for (const char* c = order; !decided && *c != '\0'; ++c) {
        bool separator = *c == ',' || *c == ' ' || *c == '\t';
        char letter = static_cast<char>(*c | 0x20);
        if (wordStart && !separator && (letter == 'n' || letter == 'b')) {
            decided = true;
            native = letter == 'n';
        }
        wordStart = separator;
    }
    return native;
}

// Whether Wine's registry sets wsock32 native first for tarvole.exe, so
// that the game gets the folder's library at `path` although this program
// did not.
bool gameLoadsNativeWsock32(const char16_t* path) {
    char16_t fullName[kPathSize];
    unsigned length = 0;
    for (; path[length] != u'\0'; ++length) fullName[length] = path[length];
    fullName[length - 4] = u'\0';  // without ".dll"
    const char16_t* const names[] = {fullName, kStarredName, kPlainName};
    bool found = false;
    bool native = false;
    for (const char16_t* name : names) {
        for (const char* key : kLoadOrderKeys) {
            char order[kLoadOrderCapacity];
            if (!found && readUserRegistryText(key, name, order, sizeof order)) {
                found = true;
                native = nativeFirst(order);
            }
        }
    }
    return native;
}

// Whether the `count` bytes at `text` are those of `lower` in either case.
bool lowerCaseEquals(const char* text, const char* lower, unsigned count) {
    bool same = true;
    for (unsigned i = 0; same && i < count; ++i)
        same = (text[i] >= 'A' && text[i] <= 'Z' ? text[i] | 0x20 : text[i]) == lower[i];
    return same;
}

// Whether WINEDLLOVERRIDES, which Wine goes by before the registry, sets a
// load order for wsock32: entries "name,name=order" parted by ';', a name
// perhaps with '*' before it or ".dll" after it.  Read as it is for this
// program; the game, started as the player starts this program, gets the
// same.  One too long to read is taken as setting it.
bool environmentSetsWsock32() {
    char overrides[1024];
    unsigned length = readEnvironmentText("WINEDLLOVERRIDES", overrides, sizeof overrides);
    bool sets = length >= sizeof overrides;
    // The names run from the start of an entry or a ',' to a ',' or '='.
    unsigned start = 0;
    bool inNames = true;
    for (unsigned i = 0; !sets && length < sizeof overrides && i <= length; ++i) {
        char c = i < length ? overrides[i] : ';';
        if (c == ',' || c == '=' || c == ';') {
            if (inNames) {
                unsigned first = start < i && overrides[start] == '*' ? start + 1 : start;
                unsigned size = i - first;
                if (size > 4 && lowerCaseEquals(overrides + first + size - 4, ".dll", 4)) size -= 4;
                sets = size == 7 && lowerCaseEquals(overrides + first, "wsock32", 7);
            }
            if (c == '=') inNames = false;
            if (c == ';') inNames = true;
            start = i + 1;
        }
    }
    return sets;
}

// Whether the game gets Wine's built-in wsock32 in place of the patch that
// the folder holds, where this program found `found`.  A load order in the
// environment holds for the game as for this program; otherwise the
// registry decides, whose key for tarvole.exe may differ from what this
// program got, under Wine's built-in or the folder's own library.
bool gameGetsWinesWsock32(LibraryFile found, const char16_t* path) {
    bool patchHere =
        found == LibraryFile::patchNotLoaded || (found == LibraryFile::patch && runsUnderWine());
    bool builtin = false;
    if (patchHere)
        builtin = environmentSetsWsock32() ? found == LibraryFile::patchNotLoaded
                                           : !gameLoadsNativeWsock32(path);
    return builtin;
}

// Step 2: the proxy library must be there and export `patch`.
void checkProxyLibrary() {
    char16_t path[kPathSize];
    PathResult built = buildLibraryPath(path, "wsock32.dll");
    if (built != PathResult::built) {
        reportUnchecked(built, "WSOCK32.DLL not checked: working folder unknown",
                        "WSOCK32.DLL not checked: working folder path too long");
    } else {
        FILE* file = openLibraryFile(path);
        LibraryFile found =
            file != nullptr ? inspectLibrary(file, path, u"wsock32.dll") : LibraryFile::missing;
        if (file != nullptr) std::fclose(file);
        if (found == LibraryFile::uncopied)
            StatusLog::report("WSOCK32.DLL not checked: temporary folder unusable");
        if (found == LibraryFile::missing) StatusLog::report("Patched WSOCK32.DLL is missing");
        if (found == LibraryFile::foreign) StatusLog::report("Unknown WSOCK32.DLL found");
        if (gameGetsWinesWsock32(found, path)) StatusLog::report(kWineBuiltinLine);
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
        // A link is neither followed nor deleted: deleting it would delete
        // its target, a file outside the game folder, under Wine.
        FILE* file = openLibraryFile(path);
        bool linked = file != nullptr && isLinkedFile(file, path);
        LibraryFile found = file != nullptr && !linked ? inspectLibrary(file, path, u"winmm.dll")
                                                       : LibraryFile::missing;
        if (linked) StatusLog::report("WINMM.DLL not checked: it is a link to another file");
        if (found == LibraryFile::uncopied)
            StatusLog::report("WINMM.DLL not checked: temporary folder unusable");
        if (found == LibraryFile::patch || found == LibraryFile::patchNotLoaded) {
            StatusLog::report(closeAndDeleteFile(file, path) ? "Old WINMM.DLL found and deleted"
                                                             : "Failed to delete old WINMM.DLL");
        } else if (file != nullptr) {
            std::fclose(file);
        }
    }
}

}  // namespace

void checkGameFolder() {
    checkExecutable();
    checkProxyLibrary();
    removeOldLibrary();
}
