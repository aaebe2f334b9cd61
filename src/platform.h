// platform.h: everything the portable code needs of the system, as free
// functions named after what they do.  src/win32/platform_win32.cpp realises
// them with the dialog, the display and the loader; the tests link the
// in-memory realisation of tests/support/memory_platform.cpp instead.
// Files are read and written with the C runtime's streams; the functions
// below give only what a stream cannot do by itself.
#pragma once

#include <cstdint>
#include <cstdio>

// The dialog whose controls the functions below address.  The Win32 side
// passes its HWND; initConfiguration keeps it before anything else.
void keepDialog(void* dialog);

// Controls, by the ids of res/resource.h.
void checkControl(int id);                // check box: checked
bool isControlChecked(int id);            // check box: checked?
void showNumber(int id, uint32_t value);  // number field: unsigned decimal
uint32_t readNumber(int id);              // number field: 0 when no number
void disableControl(int id);              // takes no more input

// The resolution list.  Keys are the 32-bit item data of the entries.
bool insertListEntry(int position, const char* label);  // at exactly position
void setListEntryKey(int position, int32_t key);
int32_t readListEntryKey(int position);  // -1 past the last entry
void selectListEntry(int position);
int selectedListEntry();  // -1 when none

// The primary display.
void readDesktopSize(int32_t* width, int32_t* height);
// Mode `index` of the current display; false at the first index past the last.
bool readDisplayMode(int index, int32_t* width, int32_t* height);

// The game folder.  The two library paths are full paths in UTF-16, so that
// a folder named outside the system's 8-bit code page still names its files.
// The working directory into `buffer` of `capacity` UTF-16 characters: its
// length when it fits with its terminator, the size needed when it does
// not, 0 on failure.
unsigned readCurrentDirectory(char16_t* buffer, unsigned capacity);
// A library opened for inspection only: none of its code runs, its imports
// are not loaded.  Null when the file is not a library this process can load.
void* openLibraryForInspection(const char16_t* path);
bool libraryExports(void* library, const char* name);
// `count` bytes at `offset` from the base of a library opened for
// inspection, as the loader mapped it; false when any of them lies outside
// the library's image or on a page of it that cannot be read.
bool readLibraryImage(void* library, uint32_t offset, void* bytes, uint32_t count);
void closeLibrary(void* library);
// The library file at `path` opened for reading in binary mode, and for its
// deletion: while it is open, other processes may read it but not write,
// rename or delete it, so that the loader maps the very file that was
// read.  Null when it cannot be opened.
FILE* openLibraryFile(const char16_t* path);
// The open file's length from its handle, in 64 bits; -1 when unknown.
int64_t readFileLength(FILE* stream);
// `count` bytes at `offset` of the open file; false unless all were read.
bool readFileAt(FILE* stream, uint64_t offset, void* bytes, uint32_t count);
// Whether the open library file at `path` is another than the folder's
// own: reached through a symbolic link or a junction (under Wine a Unix
// symbolic link), so that deleting it would delete a file elsewhere.
bool isLinkedFile(FILE* stream, const char16_t* path);
// Deletes the open library file, the very file that the stream holds, and
// closes it; false when it cannot be deleted (it stays, closed).
bool closeAndDeleteFile(FILE* stream, const char16_t* path);
// Under Wine, whose sharing does not hold off Unix processes (a shell's
// mv renames over an open file), the loader is given a private copy of the
// library: in a new folder of a name of its own in the user's temporary
// folder, a file named `name` of the open `file`'s length that holds the
// file's `count` parts (imageexports.h) at their own offsets, read through
// its handle, and zeros elsewhere (a sparse file).  Opened as
// openLibraryFile opens a library, its full path into `path` of
// `capacity` UTF-16 characters.  Null, and nothing left behind, where no
// copy can be made (no temporary folder, a full disk).
struct FilePart;
FILE* copyLibraryFile(FILE* file, const char16_t* name, const FilePart* parts, unsigned count,
                      char16_t* path, unsigned capacity);
// Closes the copy at `path` and removes it with its folder.
void removeLibraryCopy(FILE* copy, const char16_t* path);
// Whether nothing lies in the `size` bytes of addresses from `start` of
// this process, so that an image could be mapped there.
bool isAddressRangeFree(uint32_t start, uint32_t size);

// The settings file.  It is read and written through the runtime's streams;
// these are what a stream cannot do by itself.
// `name` created and opened for reading and writing in binary mode, only
// when no file of that name exists: null otherwise, with errno EEXIST when
// one does and EACCES when the folder takes no new files.
FILE* createNewFile(const char* name);
// For a replace of the open file `name` in one step: a new file in the
// folder of the file's real place (a link is followed, so that it stays a
// link to the new file), of a name of its own, with the attributes and the
// access rights of the open file, opened for reading and writing in binary
// mode.  Null where the file has other names too (hard links, which a
// replace would leave with the old bytes) and where that folder takes no
// new files.
FILE* createReplacement(FILE* like, const char* name);
// Closes the replacement and puts it in the place of the file it was made
// for in one step, to the disk; while another program has that file open,
// it tries again for 5 seconds at most in all.  False, and the replacement
// removed, where it cannot.
bool placeReplacement(FILE* replacement);
// Closes the replacement and removes it.
void discardReplacement(FILE* replacement);
// Whether the open of a file that has just failed with EACCES failed
// because another program holds the file open without sharing it, which
// no rights mend.  Asked at once after that open.
bool openFailedAsInUse();
// Whether `name` names the open file itself, not another file or none.
bool namesOpenFile(FILE* stream, const char* name);
// Lets go of the lock of the open file `name`, which this process created
// and holds locked, closes it and removes it: only where `name` still names
// that very file (one renamed over it stays) and no other process holds it
// open (another copy of the program that opened it fills it).  No other
// process can open the file from the moment its removal is decided until
// it is gone, so that no save into it can be lost with it.  The file gives
// up its name before the lock is let go, so that a process that opened it
// before and waits for the lock, which a Wine server of another prefix
// does not stop from opening it, finds by namesOpenFile that it is gone.
// False, and the file only closed, where it stays, or where the system
// cannot remove a file through its handle (Windows XP).
bool closeAndRemoveFile(FILE* stream, const char* name);
// Takes the lock of the open file until unlockFile: shared, for a read, or
// exclusive, for a save, so that a save overlaps no other save and no read
// of another copy of the program.  It covers no byte of the data, so other
// readers and writers (the game) are not held up.  While another process
// holds it, it tries again for 5 seconds at most in all, then gives up:
// false, and nothing is held.  Where the file system has no locks, true at
// once.
bool lockFile(FILE* stream, bool shared);
void unlockFile(FILE* stream);
// Cuts or extends the open file to `length` bytes; false when it cannot.
bool setFileLength(FILE* stream, long length);
// Writes `length` bytes at `offset` of the open file with one call of the
// system, past the stream's buffer and position, so that a process stopped
// between two calls has written all of them or none; false when any of
// them is not written.  (One call of more than a page is not all or none
// under Linux's kill -9, which it heeds between pages; patch.cfg stays far
// below a page.)
bool writeFileAt(FILE* stream, long offset, const char* bytes, size_t length);
// Has the system write what it holds of the open file to the disk; false
// when it cannot.
bool flushFileToDisk(FILE* stream);

// Wine.  Its loader hands back its own built-in wsock32 and winmm for the
// folder's files unless the player sets them to native first, so under Wine
// the check also reads the files themselves.
bool runsUnderWine();
// The value `name` of the current user's registry key `key` (ASCII), read
// as text whatever its type, into `text` of `capacity` bytes with its
// terminator (characters beyond ASCII as '?'); false when the key or the
// value is not there, or when the value's data is longer than `capacity`
// UTF-16 units, the terminator counted.  Called only under Wine, where the
// registry holds the libraries' load order.
bool readUserRegistryText(const char* key, const char16_t* name, char* text, unsigned capacity);

// The environment variable `name` (ASCII) into `text` of `capacity` bytes
// with its terminator; its length, 0 when it is not set, and `capacity` or
// more when it does not fit, `text` then unread.
unsigned readEnvironmentText(const char* name, char* text, unsigned capacity);

// The status list at the top of the dialog.
namespace StatusLog {
// Appends one line and scrolls the list so that it is in view.
void report(const char* text);
}  // namespace StatusLog
