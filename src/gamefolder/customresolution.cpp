// customresolution.cpp: the line of the game's own configuration file
// main\config.cfg that switches the game to the patch's custom resolution.
// Detection scans the file once at start; activation appends the line at
// Apply.  The file is only ever read and appended to, never rewritten; an
// append that fails leaves it as it was.
#include "customresolution.h"

#include <cstdio>
#include <cstring>

#include "platform.h"
#include "settings/settings.h"

bool customResolutionActive = false;

namespace {

#ifdef _WIN32
const char kGameConfigPath[] = "main\\config.cfg";
#else
const char kGameConfigPath[] = "main/config.cfg";
#endif

// A line that begins with these 14 characters selects the custom mode.
const char kModePrefix[] = "set gl_mode \"6";
constexpr size_t kModePrefixLength = sizeof kModePrefix - 1;

// The appended line with its text-mode line end.
const char kActivationLine[] = "set gl_mode \"6\"\r\n";

// True when the file's last byte ends a line (or the file is empty), so that
// an appended line starts a line of its own.  Leaves the position anywhere.
bool endsWithLineEnd(FILE* file) {
    bool atLineStart = true;
    if (std::fseek(file, -1, SEEK_END) == 0) atLineStart = std::fgetc(file) == '\n';
    return atLineStart;
}

// Appends the line to the open file, with CR LF first where the last line
// has no line end, in one call of the system, then has it go to the disk.
// When any of it fails, the file gets its old length back (and goes to the
// disk so), so that no part of the line is left: a stray "set gl" would
// join the line that a later activation appends.
bool appendActivationLine(FILE* file) {
    char bytes[sizeof kActivationLine + 2] = "\r\n";
    size_t length = 0;
    long oldLength = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) oldLength = std::ftell(file);
    if (oldLength >= 0 && !endsWithLineEnd(file)) length = 2;
    for (const char* c = kActivationLine; *c != 0; ++c) bytes[length++] = *c;
    bool written =
        oldLength >= 0 && writeFileAt(file, oldLength, bytes, length) && flushFileToDisk(file);
    if (!written && oldLength >= 0) {
        setFileLength(file, oldLength);
        flushFileToDisk(file);
    }
    return written;
}

}  // namespace

void detectCustomResolution() {
    FILE* file = std::fopen(kGameConfigPath, "rb");
    if (file != nullptr) {
        char line[kConfigLineSize];
        while (!customResolutionActive && readConfigLine(file, line) > 0) {
            if (std::strncmp(line, kModePrefix, kModePrefixLength) == 0)
                customResolutionActive = true;
        }
        std::fclose(file);
    }
}

// Under the lock that a save of patch.cfg takes, so that a copy activating
// at the same moment does not write its line over this one's.  A file that this
// activation created and could not fill is removed by the rule of
// closeAndRemoveFile, so that a missing file is not left empty; a file that
// another copy removed while this one waited for its lock is not written
// (the next Apply tries again).  The close is checked too: only a line that
// is wholly in the file counts.
bool activateCustomResolution() {
    bool created = false;
    bool written = false;
    FILE* file = openForUpdating(kGameConfigPath, &created);
    if (file != nullptr) {
        bool locked = lockFile(file, false);
        written = locked && namesOpenFile(file, kGameConfigPath) && appendActivationLine(file);
        if (created && locked && !written) {
            closeAndRemoveFile(file, kGameConfigPath);
        } else {
            if (locked) unlockFile(file);
            written = std::fclose(file) == 0 && written;
        }
    }
    if (written) {
        StatusLog::report("Custom resolution activated in MAIN\\CONFIG.CFG");
        customResolutionActive = true;
    } else {
        StatusLog::report("Failed to activate resolution in MAIN\\CONFIG.CFG");
    }
    return written;
}
