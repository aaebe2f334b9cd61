// memory_platform.cpp: src/platform.h over the tables of memory::Platform.
#include "memory_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform.h"

namespace memory {

namespace {
Platform state;
}

Platform& platform() { return state; }

void reset() { state = Platform(); }

}  // namespace memory

using memory::state;

void keepDialog(void* dialog) { state.dialog = dialog; }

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
        if (value > UINT32_MAX) return 0;
    }
    return static_cast<uint32_t>(value);
}

void disableControl(int id) { state.controls[id].enabled = false; }

bool insertListEntry(int position, const char* label) {
    int attempt = state.insertions++;
    if (attempt == state.refuseInsertAt) return false;
    if (position < 0 || position > static_cast<int>(state.listEntries.size())) return false;
    state.listEntries.insert(state.listEntries.begin() + position, memory::ListEntry{label, 0});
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
    if (index < 0 || index >= static_cast<int>(state.displayModes.size())) return false;
    *width = state.displayModes[index].first;
    *height = state.displayModes[index].second;
    return true;
}

unsigned readCurrentDirectory(char* buffer, unsigned capacity) {
    if (state.currentDirectoryFails) return 0;
    const std::string& dir = state.currentDirectory;
    if (dir.size() + 1 > capacity) return static_cast<unsigned>(dir.size() + 1);
    std::memcpy(buffer, dir.c_str(), dir.size() + 1);
    return static_cast<unsigned>(dir.size());
}

void* openLibraryForInspection(const char* path) {
    auto found = state.libraries.find(path);
    if (found == state.libraries.end()) return nullptr;
    state.openLibraries.push_back(path);
    return &found->second;
}

bool libraryExports(void* library, const char* name) {
    return static_cast<memory::Library*>(library)->exports.count(name) != 0;
}

void closeLibrary(void* library) {
    for (auto it = state.openLibraries.begin(); it != state.openLibraries.end(); ++it) {
        if (&state.libraries[*it] == library) {
            state.openLibraries.erase(it);
            return;
        }
    }
}

// A library still open cannot be deleted, as on Windows.
bool deleteFile(const char* path) {
    auto found = state.libraries.find(path);
    if (found == state.libraries.end() || !found->second.deletable) return false;
    if (std::find(state.openLibraries.begin(), state.openLibraries.end(), path) !=
        state.openLibraries.end())
        return false;
    state.libraries.erase(found);
    state.deletedFiles.push_back(path);
    return true;
}

// The settings file over real files, with the failures and the rival copy
// that a test asks for.
#ifdef O_BINARY
const int kBinary = O_BINARY;
#else
const int kBinary = 0;
#endif

FILE* createNewFile(const char* name) {
    if (state.createdMeanwhile) {
        FILE* rival = std::fopen(name, "wb");
        std::fwrite(state.createdMeanwhile->data(), 1, state.createdMeanwhile->size(), rival);
        std::fclose(rival);
        state.createdMeanwhile.reset();
    }
    int descriptor = open(name, O_CREAT | O_EXCL | O_RDWR | kBinary, 0666);
    if (descriptor < 0) return nullptr;
    FILE* stream = fdopen(descriptor, "w+b");
    if (stream == nullptr) close(descriptor);
    return stream;
}

// One process: the lock is only counted, for the tests that look at what
// happens while it is held.
void lockFile(FILE*) { ++state.locksHeld; }

void unlockFile(FILE*) { --state.locksHeld; }

bool setFileLength(FILE* stream, long length) {
    state.lengthsSet.push_back({length, state.locksHeld > 0});
    if (static_cast<int>(state.lengthsSet.size()) - 1 == state.refuseLengthAt) return false;
    return ftruncate(fileno(stream), length) == 0;
}

void StatusLog::report(const char* text) { state.statusLines.push_back(text); }
