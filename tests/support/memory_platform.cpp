// memory_platform.cpp: src/platform.h over the tables of memory::Platform.
#include "memory_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gamefolder/imageexports.h"
#include "platform.h"
#ifdef _WIN32
#include "same_file.h"
#endif

namespace memory {

namespace {
// Answers the calls of platform.h from this one object and records in it what the caller did. A
// test fills the fields, runs the code under test, then reads the records back. The settings file
// is a real file on disk, with refusals and other programs' writes put in at chosen calls.
// Refusals compare a count from 0 with a refuse field, so its default of -1 refuses nothing.
Platform state;
}

Platform& platform() { return state; }

std::u16string utf16(const std::string& text) {
    std::u16string result;
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow, and the mask keeps its payload bits. For E2
        // 82 AC, two follow, E2 gives 2, and the loop builds 0x82 and then 0x20AC.
        int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        uint32_t code = extra == 0 ? lead : lead & (0x3Fu >> extra);
        // The bound on i + k keeps a sequence cut off at the end of the text from reading past it.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        i += static_cast<size_t>(extra) + 1;
        if (code >= 0x10000) {
            // A pair carries the 20 bits left after subtracting 0x10000, ten in each half: 0x1F600
            // leaves 0xF600 and becomes D83D DE00.
            result.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            result.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            result.push_back(static_cast<char16_t>(code));
        }
    }
    return result;
}

std::string utf8(const char16_t* text) {
    std::string result;
    for (; *text != 0; ++text) {
        uint32_t code = *text;
        // Looking at text[1] is within bounds even at the last unit, since the terminator is then
        // read and fails the range test. A half without its partner falls through to the
        // three-byte form.
        if (code >= 0xD800 && code < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[1] - 0xDC00);
            ++text;
        }
        if (code < 0x80) {
            result.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            result.push_back(static_cast<char>(0xC0 | code >> 6));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            result.push_back(static_cast<char>(0xE0 | code >> 12));
            result.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            result.push_back(static_cast<char>(0xF0 | code >> 18));
            result.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
            result.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return result;
}

// Assigning keeps the object's address, so a reference from platform() stays good, but a library
// handle handed out earlier points at an entry that is gone.
void reset() { state = Platform(); }

}  // namespace memory

using memory::state;

void keepDialog(void* dialog) { state.dialog = dialog; }

// The map makes a control at its first use, unchecked and enabled, so an id that no test set up is
// no error.
void checkControl(int id) { state.controls[id].checked = true; }

bool isControlChecked(int id) { return state.controls[id].checked; }

void showNumber(int id, uint32_t value) { state.controls[id].text = std::to_string(value); }

// GetDlgItemInt unsigned: leading blanks skipped, then digits only; 0 for an
// empty text, any other character or a number above 2^32 - 1.
uint32_t readNumber(int id) {
    const std::string& text = state.controls[id].text;
    size_t i = text.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        // Testing after each digit keeps the value under 2^32 before the next multiplication, so
        // 64 bits cannot overflow however long the text is.
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(value);
}

void disableControl(int id) { state.controls[id].enabled = false; }

bool insertListEntry(int position, const char* label) {
    // Counted before the position is checked, so an insertion that fails for its position uses up
    // a number too.
    int attempt = state.insertions++;
    if (attempt == state.refuseInsertAt) return false;
    if (position < 0 || position > static_cast<int>(state.listEntries.size())) return false;
    state.listEntries.insert(state.listEntries.begin() + position, memory::ListEntry{label, 0});
    // The selection stays with its entry: with entry 1 selected, inserting at 1 moves it to 2,
    // inserting at 2 leaves it. No selection, -1, is below every valid position and stays.
    if (state.selectedEntry >= position) ++state.selectedEntry;
    return true;
}

void setListEntryKey(int position, int32_t key) {
    if (position >= 0 && position < static_cast<int>(state.listEntries.size()))
        state.listEntries[position].key = key;
}

int32_t readListEntryKey(int position) {
    if (position < 0 || position >= static_cast<int>(state.listEntries.size())) return -1;
    return state.listEntries[position].key;
}

void selectListEntry(int position) {
    if (position >= 0 && position < static_cast<int>(state.listEntries.size()))
        state.selectedEntry = position;
}

int selectedListEntry() { return state.selectedEntry; }

void readDesktopSize(int32_t* width, int32_t* height) {
    *width = state.desktopWidth;
    *height = state.desktopHeight;
}

bool readDisplayMode(int index, int32_t* width, int32_t* height) {
    // Failing past the last mode, with the outputs untouched, is how a caller counting up from 0
    // finds the end.
    if (index < 0 || index >= static_cast<int>(state.displayModes.size())) return false;
    *width = state.displayModes[index].first;
    *height = state.displayModes[index].second;
    return true;
}

unsigned readCurrentDirectory(char16_t* buffer, unsigned capacity) {
    if (state.currentDirectoryFails) return 0;
    std::u16string dir = memory::utf16(state.currentDirectory);
    // The result counts the terminator only when the buffer is too small. A directory of 16 units
    // gives 16 for a capacity of 17, but 17 for a capacity of 16, with nothing copied.
    if (dir.size() + 1 > capacity) return static_cast<unsigned>(dir.size() + 1);
    std::copy(dir.c_str(), dir.c_str() + dir.size() + 1, buffer);
    return static_cast<unsigned>(dir.size());
}

// The folder of the copies for the loader.
const char kCopyFolder[] = "C:\\users\\player\\Temp\\copy";

// The folder's file of a copy's name, for the loader; any other path as it is.
std::string loadedPath(const std::string& path) {
    bool copy = path.compare(0, sizeof kCopyFolder - 1, kCopyFolder) == 0;
    return copy ? state.currentDirectory + path.substr(path.rfind('\\')) : path;
}

void* openLibraryForInspection(const char16_t* path) {
    state.librariesAsked.push_back(memory::utf8(path));
    auto found = state.libraries.find(loadedPath(memory::utf8(path)));
    if (found == state.libraries.end()) return nullptr;
    state.openLibraries.push_back(found->first);
    return &found->second;
}

bool libraryExports(void* library, const char* name) {
    ++state.exportLookups;
    return static_cast<memory::Library*>(library)->exports.count(name) != 0;
}

bool readLibraryImage(void* library, uint32_t offset, void* bytes, uint32_t count) {
    const std::string& image = static_cast<memory::Library*>(library)->image;
    // The offset is tested first so that the subtraction cannot wrap, as offset + count might.
    // With 100 bytes, offset 98 and count 4, only 2 are left and the read fails.
    if (offset > image.size() || count > image.size() - offset) return false;
    std::memcpy(bytes, image.data() + offset, count);
    return true;
}

void closeLibrary(void* library) {
    for (auto it = state.openLibraries.begin(); it != state.openLibraries.end(); ++it) {
        // Handles are compared by address, and one open is taken off the list at a time; a handle
        // that is not open changes nothing.
        if (&state.libraries[*it] == library) {
            state.openLibraries.erase(it);
            return;
        }
    }
}

bool isLinkedFile(FILE*, const char16_t* widePath) {
    auto found = state.libraries.find(memory::utf8(widePath));
    return found != state.libraries.end() && found->second.linked;
}

// A library still open cannot be deleted, as on Windows.
bool closeAndDeleteFile(FILE* stream, const char16_t* widePath) {
    std::fclose(stream);
    std::string path = memory::utf8(widePath);
    auto found = state.libraries.find(path);
    if (found == state.libraries.end() || !found->second.deletable) return false;
    if (std::find(state.openLibraries.begin(), state.openLibraries.end(), path) !=
        state.openLibraries.end())
        return false;
    state.libraries.erase(found);
    state.fileBytes.erase(path);
    state.deletedFiles.push_back(path);
    return true;
}

// The settings file over real files, with the failures and the rival copy
// that a test asks for.

namespace {

// The whole file behind the stream, read through its descriptor; none
// when it has no name any more.
std::optional<std::string> fileBytes(FILE* stream) {
    int descriptor = fileno(stream);
    struct stat status {};
    fstat(descriptor, &status);
    if (status.st_nlink == 0) return std::nullopt;
    std::string bytes(static_cast<size_t>(status.st_size), '\0');
    // The descriptor shares its position with the stream, so it is put back after the read;
    // otherwise taking a record would move the caller's place in the file. Bytes still in the
    // stream's own buffer are not seen.
    off_t position = lseek(descriptor, 0, SEEK_CUR);
    lseek(descriptor, 0, SEEK_SET);
    size_t got = 0;
    while (got < bytes.size()) {
        auto n = read(descriptor, &bytes[got], static_cast<unsigned>(bytes.size() - got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    lseek(descriptor, position, SEEK_SET);
    bytes.resize(got);
    return bytes;
}

// The replacement in hand and the name of the file it replaces.
FILE* replacementStream = nullptr;
std::string replacedName;

// The bytes of the file of that name; none when there is none.
std::optional<std::string> namedBytes(const std::string& name) {
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return std::nullopt;
    std::optional<std::string> bytes = fileBytes(file);
    std::fclose(file);
    return bytes;
}

void recordFile(FILE* stream) {
    state.fileAtCalls.push_back(stream == replacementStream ? namedBytes(replacedName)
                                                            : fileBytes(stream));
}

}  // namespace

// Under Windows created as the Win32 side creates it, shared for deletion,
// so that closeAndRemoveFile can remove it while it is open.
FILE* createNewFile(const char* name) {
    // The rival file is written before the exclusive creation below, which then fails because the
    // name is taken. The reset makes this happen once only.
    if (state.createdMeanwhile) {
        FILE* rival = std::fopen(name, "wb");
        std::fwrite(state.createdMeanwhile->data(), 1, state.createdMeanwhile->size(), rival);
        std::fclose(rival);
        state.createdMeanwhile.reset();
    }
#ifdef _WIN32
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // The Win32 error is turned into errno, so that a caller sees the same report of failure
        // as from open on the POSIX side.
        errno = error == ERROR_FILE_EXISTS     ? EEXIST
                : error == ERROR_ACCESS_DENIED ? EACCES
                                               : EINVAL;
        return nullptr;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY);
#else
    int descriptor = open(name, O_CREAT | O_EXCL | O_RDWR, 0666);
#endif
    if (descriptor < 0) return nullptr;
    FILE* stream = fdopen(descriptor, "w+b");
    // Once fdopen succeeds the stream owns the descriptor; only on failure must it be closed here.
    if (stream == nullptr) close(descriptor);
    return stream;
}

bool openFailedAsInUse() { return state.openInUse; }

// One process: the lock is only counted, for the tests that look at what
// happens while it is held.
bool lockFile(FILE* stream, bool shared) {
    if (state.locksTaken.empty() && !state.removedAtFirstLock.empty())
        std::remove(state.removedAtFirstLock.c_str());
    recordFile(stream);
    state.locksTaken.push_back(shared);
    bool held = static_cast<int>(state.locksTaken.size()) - 1 != state.refuseLockAt;
    if (held) ++state.locksHeld;
    return held;
}

void unlockFile(FILE* stream) {
    recordFile(stream);
    --state.locksHeld;
    // With the descriptor closed beneath the stream, the caller's own fclose is the call that
    // fails.
    if (state.closeFails) close(fileno(stream));
}

namespace {

// Whether `name` names the file open behind the stream.
bool namesTheFile(FILE* stream, const char* name) {
#ifdef _WIN32
    return isFileAt(reinterpret_cast<HANDLE>(_get_osfhandle(fileno(stream))), name);
#else
    struct stat own {};
    struct stat other {};
    // Device and inode together identify a file, so a different file renamed to the same name does
    // not match.
    return fstat(fileno(stream), &own) == 0 && stat(name, &other) == 0 &&
           own.st_dev == other.st_dev && own.st_ino == other.st_ino;
#endif
}

}  // namespace

bool namesOpenFile(FILE* stream, const char* name) { return namesTheFile(stream, name); }

// One process: the file is removed by name where the name still names it.
bool closeAndRemoveFile(FILE* stream, const char* name) {
    if (state.renamedOver) {
        std::string renamed = std::string(name) + ".new";
        FILE* editor = std::fopen(renamed.c_str(), "wb");
        std::fwrite(state.renamedOver->data(), 1, state.renamedOver->size(), editor);
        std::fclose(editor);
        // The rename puts another file at the name while the stream keeps the old one, so the test
        // below must find a mismatch and leave the editor's file alone.
        std::rename(renamed.c_str(), name);
        state.renamedOver.reset();
    }
    bool removed = namesTheFile(stream, name) && std::remove(name) == 0;
    state.removals.push_back(removed);
    // Recorded after the removal but before fclose, since the record needs the open descriptor.
    // The stream is closed whether or not the file was removed, so the caller must not use it
    // again.
    recordFile(stream);
    --state.locksHeld;
    std::fclose(stream);
    return removed;
}

// Beside the file, as "name.newN"; no access rights or links to keep here.
FILE* createReplacement(FILE* like, const char* name) {
    (void)like;
    int attempt = static_cast<int>(state.replacements.size());
    std::string replacement = std::string(name) + ".new" + std::to_string(attempt);
    state.replacements.push_back(replacement);
    if (attempt == state.refuseReplacementAt) {
        errno = EACCES;
        return nullptr;
    }
#ifdef _WIN32
    const int binary = O_BINARY;
#else
    const int binary = 0;
#endif
    int descriptor = open(replacement.c_str(), O_CREAT | O_EXCL | O_RDWR | binary, 0666);
    FILE* stream = descriptor < 0 ? nullptr : fdopen(descriptor, "w+b");
    replacementStream = stream;
    replacedName = name;
    return stream;
}

bool placeReplacement(FILE* replacement) {
    recordFile(replacement);
    std::fclose(replacement);
    replacementStream = nullptr;
    const char* from = state.replacements.back().c_str();
    bool placed = state.placings++ != state.refusePlaceAt;
#ifdef _WIN32
    placed = placed && MoveFileExA(from, replacedName.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
#else
    placed = placed && std::rename(from, replacedName.c_str()) == 0;
#endif
    if (!placed) std::remove(state.replacements.back().c_str());
    return placed;
}

void discardReplacement(FILE* replacement) {
    std::fclose(replacement);
    replacementStream = nullptr;
    std::remove(state.replacements.back().c_str());
}

bool setFileLength(FILE* stream, long length) {
    recordFile(stream);
    // Noted before the refusal is decided, so refused calls are in the list as well, each with
    // whether a lock was held.
    state.lengthsSet.push_back({length, state.locksHeld > 0});
    if (static_cast<int>(state.lengthsSet.size()) - 1 == state.refuseLengthAt) return false;
    return ftruncate(fileno(stream), length) == 0;
}

bool writeFileAt(FILE* stream, long offset, const char* bytes, size_t length) {
    recordFile(stream);
    bool refused = state.writes++ == state.refuseWriteAt;
    // A refused write still leaves its first half in the file, as a full disk might: of 9 bytes, 4
    // are written and the result is false.
    size_t count = refused ? length / 2 : length;
    int descriptor = fileno(stream);
    bool written = lseek(descriptor, offset, SEEK_SET) == offset;
    size_t done = 0;
    // One write may take fewer bytes than asked, so the loop goes on from where it stopped; no
    // progress ends it as a failure.
    while (written && done < count) {
        auto n = write(descriptor, bytes + done, static_cast<unsigned>(count - done));
        written = n > 0;
        if (written) done += static_cast<size_t>(n);
    }
    return written && !refused;
}

bool flushFileToDisk(FILE* stream) {
    recordFile(stream);
    // Nothing is forced to disk; the count places the flush among the reports. A 2 means that it
    // came after the second status line and before the third.
    state.flushes.push_back(state.statusLines.size());
    return static_cast<int>(state.flushes.size()) - 1 != state.refuseFlushAt;
}

bool runsUnderWine() { return state.underWine; }

// The bytes the test gave for the path: read in place where the C library
// can, so that a large file costs no copy; elsewhere in a temporary file of
// a name of its own, removed when it is closed (tmpfile's names may meet
// those of another test program running beside this one).
namespace {
FILE* openBytes(const std::string& path) {
    auto found = state.fileBytes.find(path);
    if (found == state.fileBytes.end()) return nullptr;
#ifdef _WIN32
    char folder[MAX_PATH];
    char name[MAX_PATH];
    FILE* file = nullptr;
    if (GetTempPathA(MAX_PATH, folder) != 0 && GetTempFileNameA(folder, "mem", 0, name) != 0)
        file = std::fopen(name, "w+bD");
    if (file != nullptr) {
        std::fwrite(found->second.data(), 1, found->second.size(), file);
        std::rewind(file);
    }
#else
    FILE* file = found->second.empty() ? std::tmpfile()
                                       : fmemopen(&found->second[0], found->second.size(), "rb");
#endif
    return file;
}
}  // namespace

FILE* openLibraryFile(const char16_t* widePath) {
    FILE* file = openBytes(memory::utf8(widePath));
    if (file != nullptr) ++state.filesRead;
    return file;
}

// A copy in a folder numbered by the copies open, as the Win32 side takes
// the first free number: the file's length of zeros with its parts read
// from the file.
FILE* copyLibraryFile(FILE* file, const char16_t* name, const FilePart* parts, unsigned count,
                      char16_t* path, unsigned capacity) {
    size_t open = 0;
    for (const auto& entry : state.fileBytes)
        open += entry.first.compare(0, sizeof kCopyFolder - 1, kCopyFolder) == 0;
    std::string copyPath =
        std::string(kCopyFolder) + std::to_string(open) + "\\" + memory::utf8(name);
    std::u16string wide = memory::utf16(copyPath);
    int64_t length = readFileLength(file);
    if (state.copyFails || length < 0 || wide.size() + 1 > capacity) return nullptr;
    std::string bytes(static_cast<size_t>(length), '\0');
    for (unsigned i = 0; i < count; ++i)
        if (!readFileAt(file, parts[i].offset, &bytes[parts[i].offset], parts[i].size))
            return nullptr;
    std::copy(wide.c_str(), wide.c_str() + wide.size() + 1, path);
    state.copies[copyPath] = bytes;
    state.fileBytes[copyPath] = bytes;
    return openBytes(copyPath);
}

void removeLibraryCopy(FILE* copy, const char16_t* path) {
    std::fclose(copy);
    state.fileBytes.erase(memory::utf8(path));
    state.removedCopies.push_back(memory::utf8(path));
}

int64_t readFileLength(FILE* stream) {
#ifdef _WIN32
    bool found = _fseeki64(stream, 0, SEEK_END) == 0;
    return found ? _ftelli64(stream) : -1;
#else
    bool found = fseeko(stream, 0, SEEK_END) == 0;
    return found ? static_cast<int64_t>(ftello(stream)) : -1;
#endif
}

bool readFileAt(FILE* stream, uint64_t offset, void* bytes, uint32_t count) {
#ifdef _WIN32
    bool found = _fseeki64(stream, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
    bool found = fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
    return found && std::fread(bytes, 1, count, stream) == count;
}

bool isAddressRangeFree(uint32_t start, uint32_t size) {
    uint64_t end = uint64_t{start} + size;
    bool free = true;
    for (const auto& taken : state.takenAddresses)
        free = free && (end <= taken.first || uint64_t{taken.first} + taken.second <= start);
    return free;
}

namespace {
std::string lowerCase(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
}  // namespace

bool readUserRegistryText(const char* key, const char16_t* name, char* text, unsigned capacity) {
    ++state.registryReads;
    bool found = false;
    // The map orders its keys with regard to case, so a lookup without it has to go through the
    // values one by one. A value too long for the buffer counts as not found: capacity 4 takes
    // "abc" but not "abcd".
    for (const auto& value : state.userRegistry) {
        // The value is stored with its terminator, one UTF-16 unit a byte.
        if (!found && lowerCase(value.first.first) == lowerCase(key) &&
            lowerCase(value.first.second) == lowerCase(memory::utf8(name)) &&
            value.second.size() + 1 <= capacity) {
            found = true;
            std::memcpy(text, value.second.c_str(), value.second.size() + 1);
        }
    }
    return found;
}

unsigned readEnvironmentText(const char* name, char* text, unsigned capacity) {
    auto found = state.environment.find(name);
    if (found == state.environment.end()) return 0;
    size_t length = found->second.size();
    if (length < capacity) std::memcpy(text, found->second.c_str(), length + 1);
    // As with the directory, the terminator is counted only when the text does not fit: "abc"
    // gives 3 for capacity 4, and 4 for capacity 3. A variable set to nothing gives 0, like one
    // not set.
    return static_cast<unsigned>(length < capacity ? length : length + 1);
}

void StatusLog::report(const char* text) { state.statusLines.push_back(text); }
