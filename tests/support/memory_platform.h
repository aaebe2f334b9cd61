// memory_platform.h: the in-memory realisation of src/platform.h that the
// unit tests link in place of the Win32 one, and the handles the tests use
// to set it up and to read back what the code under test did with it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace memory {

// A control of the dialog.  Number fields keep their text, as an edit
// control does; readNumber parses it the way GetDlgItemInt does.
struct Control {
    bool checked = false;
    bool enabled = true;
    std::string text;
};

struct ListEntry {
    std::string label;
    int32_t key = 0;
};

// A library file as the loader would see it: its exports, whether the
// file can be deleted, and the image as the loader mapped it.
struct Library {
    std::set<std::string> exports;
    bool deletable = true;
    std::string image;
    bool linked = false;  // a symbolic link to a file elsewhere
};

struct Platform {
    void* dialog = nullptr;
    std::map<int, Control> controls;
    std::vector<std::string> statusLines;

    std::vector<ListEntry> listEntries;
    int selectedEntry = -1;
    int refuseInsertAt = -1;  // the nth insertion (from 0) is refused
    int insertions = 0;

    int32_t desktopWidth = 0;
    int32_t desktopHeight = 0;
    std::vector<std::pair<int32_t, int32_t>> displayModes;

    // Paths in UTF-8 here; the platform functions take and give UTF-16.
    bool currentDirectoryFails = false;
    std::string currentDirectory = "C:\\Games\\Tarvole";
    std::map<std::string, Library> libraries;  // what the loader gives, by full path
    std::vector<std::string> openLibraries;    // paths opened and not closed
    std::vector<std::string> librariesAsked;   // every path the loader was given
    std::vector<std::string> deletedFiles;

    // The settings file: bytes that a rival copy writes as a new file of
    // the name just before createNewFile runs; the lengths set, each with
    // whether the file's lock was held; the nth of them (from 0) refused.
    std::optional<std::string> createdMeanwhile;
    // A file that another copy removes just before the first lockFile,
    // after this one opened it, as a copy of another Wine prefix does.
    std::string removedAtFirstLock;
    // Whether a failed open counts as one of a file that another program
    // holds open without sharing it.
    bool openInUse = false;
    int locksHeld = 0;
    // Each call of lockFile, whether it asked for the shared lock; the nth
    // of them (from 0) finds the lock held by another process to the end.
    std::vector<bool> locksTaken;
    int refuseLockAt = -1;
    std::vector<std::pair<long, bool>> lengthsSet;
    int refuseLengthAt = -1;
    // The nth write (from 0) refused after half of its bytes are written;
    // a close that fails (the descriptor is gone when unlockFile returns).
    int refuseWriteAt = -1;
    int writes = 0;
    // Each flush to the disk, as the number of status lines reported when
    // it came; the nth of them (from 0) refused.
    std::vector<size_t> flushes;
    int refuseFlushAt = -1;
    bool closeFails = false;
    // Bytes that another program renames over the settings file just before
    // closeAndRemoveFile, as an editor saves (POSIX only: Windows and Wine
    // refuse to rename over an open file); whether each call removed it.
    std::optional<std::string> renamedOver;
    std::vector<bool> removals;
    // The replace of a settings file: the nth replacement (from 0) that
    // cannot be made, as in a folder that takes no new files; the nth one
    // that cannot be put in place, as while another program has the file
    // open; the names of each replacement made.
    int refuseReplacementAt = -1;
    int refusePlaceAt = -1;
    std::vector<std::string> replacements;
    int placings = 0;
    // The file's bytes as each call of lockFile, writeFileAt, setFileLength,
    // flushFileToDisk, unlockFile and placeReplacement finds them (for a
    // call on a replacement, those of the file it replaces), and as closeAndRemoveFile
    // leaves them before it lets go of the lock: what a process stopped just
    // before that call leaves; none once the file has no name (POSIX only),
    // so that no content of the file can pass for its removal.
    std::vector<std::optional<std::string>> fileAtCalls;

    // Under Wine the loader may give its built-in whatever the file holds;
    // the check then reads the file's own bytes, given here by full path.
    bool underWine = false;
    std::map<std::string, std::string> fileBytes;
    int filesRead = 0;
    // Under Wine the loader is given a copy of the folder's library: the
    // bytes of the last copy made at each path (kept once it is removed),
    // and the copies removed.  For a copy the loader gives what
    // it gives for the folder's file of that name.  Whether no copy can be
    // made (no temporary folder, a full disk).
    std::map<std::string, std::string> copies;
    std::vector<std::string> removedCopies;
    bool copyFails = false;
    // Address ranges (start, size) of this process where something lies.
    std::vector<std::pair<uint32_t, uint32_t>> takenAddresses;
    // How often the loader was asked for an export.
    int exportLookups = 0;
    // The current user's registry values as text, by key and value name
    // (both matched without regard to case), and how often one was read.
    std::map<std::pair<std::string, std::string>, std::string> userRegistry;
    int registryReads = 0;
    // The process's environment variables.
    std::map<std::string, std::string> environment;
};

// The one instance; reset() gives every test a fresh dialog and system.
Platform& platform();
void reset();

// UTF-8 and UTF-16, for the paths of the game folder.
std::u16string utf16(const std::string& text);
std::string utf8(const char16_t* text);

}  // namespace memory
