// settings.h: the settings record PatchSettings and the settings file
// patch.cfg: reading it at start, writing it at Apply, and the line reader
// that the game's own configuration file is read with too.
#pragma once

#include <cstdint>
#include <cstdio>

// Fields in the order in which saveSettings writes them.
struct PatchSettings {
    int32_t enable = 1;
    int32_t width = 0;
    int32_t height = 0;
    int32_t consolenoback = 0;
    int32_t consoleoverlay = 4;
    int32_t consolewidth = 126;
    int32_t chatlines = 8;
    int32_t menudarken = 0;
    int32_t seethrugraph = 0;
    int32_t showgun = 0;
    int32_t maxfps = 90;
    int32_t autofov = 1;
    int32_t dlrate = 0;
    int32_t blockf12 = 0;
};

// The one record, for the life of the process.
extern PatchSettings patchSettings;

// Size of a caller's line buffer: 99 characters and a zero byte.
constexpr int kConfigLineSize = 100;

// Reads the next line of `stream` (opened in binary mode; the text-mode rules
// are applied here) into `line`, dropping leading control bytes.  Returns the
// number of characters kept, 0 only at the end of the input.
int readConfigLine(FILE* stream, char line[kConfigLineSize]);

// The file `name` opened for reading and writing without truncating it, or,
// when there is none, created exclusively (`created` is then true).  A copy
// of the program that created it meanwhile wins that race, and the file is
// opened as it is.  Null with errno set when neither works.  patch.cfg's
// save and main\config.cfg's activation both open their file so.
FILE* openForUpdating(const char* name, bool* created);

void loadSettings();
bool saveSettings();
