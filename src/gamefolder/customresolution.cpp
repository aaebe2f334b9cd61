// customresolution.cpp: the line of the game's own configuration file
// main\config.cfg that switches the game to the patch's custom resolution.
// Detection scans the file once at start; activation appends the line at
// Apply.  The file is only ever read and appended to, never rewritten.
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

// Opened for reading too, to look at the last byte: a last line without its
// line end gets CR LF first, or the activation line would join it and never
// be found.  Writes still all go to the end of the file.
bool activateCustomResolution() {
    bool written = false;
    FILE* file = std::fopen(kGameConfigPath, "a+b");
    if (file != nullptr) {
        bool joinsLastLine = !endsWithLineEnd(file);
        written = std::fseek(file, 0, SEEK_END) == 0 &&
                  (!joinsLastLine || std::fputs("\r\n", file) >= 0) &&
                  std::fputs(kActivationLine, file) >= 0;
        written = std::fclose(file) == 0 && written;
    }
    if (written) {
        StatusLog::report("Custom resolution activated in MAIN\\CONFIG.CFG");
        customResolutionActive = true;
    } else {
        StatusLog::report("Failed to activate resolution in MAIN\\CONFIG.CFG");
    }
    return written;
}
