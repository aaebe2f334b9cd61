// file_access.h: what the end-to-end tests of the settings file use to set
// a game folder's files up as players have them (hidden, writable for
// everyone, a folder that takes no new files) and to read back what a file
// is beyond its bytes, and the Unix shell outside Wine, which the tests of
// the libraries use too.  Wine turns a DACL that names Everyone into the Unix
// mode of the file (each access for owner, group and others alike), so
// these work on the Unix rights too.
#pragma once

#include <windows.h>

#include <string>

namespace file_access {

// What makes a file the one it was: its attributes, file index and security
// descriptor (under Wine also its Unix mode).  Not the creation time: Wine
// reports the time of the inode's last change there, which every write
// moves.
struct Identity {
    DWORD attributes = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    std::string security;  // owner, group and DACL, self-relative
};
Identity identityOf(const std::string& path);
bool operator==(const Identity& a, const Identity& b);
void PrintTo(const Identity& identity, std::ostream* out);

// Takes away the folder's right to take new files (mode 555 under Wine,
// folder_rights.h); false when this user could still create one (an
// administrator, or root under Wine).  folder_rights::giveBackNewFiles
// restores full access for the clean-up.
bool takeNoNewFiles(const std::string& folder);

// Opens the file and takes the lock that a copy of the program holds while
// it saves (one byte at offset 0x7FFFFFFF00000000), as a copy in the middle
// of its save would, or with `wholeFile` an exclusive lock of every byte;
// null when it cannot.  releaseLock lets go and closes.
HANDLE holdSavingLock(const std::string& path, bool wholeFile = false);
void releaseLock(HANDLE file, bool wholeFile = false);

// Maps the whole file into this process for reading, as a viewer may hold
// it: while a view is mapped, the system refuses to cut the file shorter.
// Null when it cannot; unmapFile lets go.
void* mapFile(const std::string& path);
void unmapFile(void* view);

// Writes `bytes` over the whole existing file through a handle that shares
// every access, as another program that has it open beside a copy of this
// one; false when it cannot be opened.
bool overwriteOpenFile(const std::string& path, const std::string& bytes);

// Renames the file `from` over `to` (full paths) from a program outside
// Wine, as an editor of the player's desktop saves a file: Wine, like
// Windows, refuses to rename over a file that is open.  False when the
// rename did not happen within a few seconds.
bool renameFromOutside(const std::string& from, const std::string& to);

// The Unix path of a file under Wine; empty when there is none.
std::string unixPathOf(const std::string& path);

// Starts the shell script `script` in a Unix shell outside Wine, without
// waiting for its end (the handle of a Unix process does not wait for
// it); false when it did not start.
bool startOutside(const std::string& script);

// Runs a command of the prefix (attrib +h patch.cfg) in `folder` and
// returns its exit code, -1 when it did not run.
int runCommand(const std::string& commandLine, const std::string& folder);

}  // namespace file_access
