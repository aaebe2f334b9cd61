// settings.cpp: the settings record and patch.cfg.  Files are opened in
// binary mode and the Windows text-mode rules are applied here (a byte 0x1A
// ends the input, CR LF ends every written line), so every build reads and
// writes the same bytes.  An existing patch.cfg of up to a page is
// rewritten in place, so it stays the same file and the folder needs no
// room for a new one; the old bytes are kept first and put back when any
// step of it fails, and each step leaves a file that reads as the old
// settings or as the new ones.  A longer one is replaced whole by a new
// file with its attributes and access rights, since no rewrite in place of
// more than a page is whole for a kill or for a reader without the lock.
#include "settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>

#include "decimal.h"
#include "platform.h"

PatchSettings patchSettings;

namespace {

const char kSettingsFile[] = "patch.cfg";

const char kReadMessage[] = "Config read from PATCH.CFG";
const char kWrittenMessage[] = "Config written to PATCH.CFG";
const char kAccessDeniedMessage[] = "Access denied to PATCH.CFG, try re-running as administrator";
const char kFailedMessage[] = "Failed to write PATCH.CFG";
const char kInUseMessage[] = "PATCH.CFG is in use by another program, close it and try again";

// A key of the file and its field, in the order in which they are written.
struct SettingKey {
    const char* key;
    int32_t PatchSettings::*field;
};

constexpr SettingKey kKeys[] = {
    {"enable", &PatchSettings::enable},
    {"width", &PatchSettings::width},
    {"height", &PatchSettings::height},
    {"consolenoback", &PatchSettings::consolenoback},
    {"consoleoverlay", &PatchSettings::consoleoverlay},
    {"consolewidth", &PatchSettings::consolewidth},
    {"chatlines", &PatchSettings::chatlines},
    {"menudarken", &PatchSettings::menudarken},
    {"seethrugraph", &PatchSettings::seethrugraph},
    {"showgun", &PatchSettings::showgun},
    {"maxfps", &PatchSettings::maxfps},
    {"autofov", &PatchSettings::autofov},
    {"dlrate", &PatchSettings::dlrate},
    {"blockf12", &PatchSettings::blockf12},
};

const int kEndOfInput = 0xFF;
const int kCtrlZ = 0x1A;

// The next byte as text mode delivers it, by its low 8 bits, so that the end
// of the file and a byte 0xFF read alike.  A 0x1A is put back, so the input
// stays ended for every later read of the stream.
int readTextByte(FILE* stream) {
    int byte = std::fgetc(stream) & 0xFF;
    if (byte == kCtrlZ) {
        std::ungetc(kCtrlZ, stream);
        byte = kEndOfInput;
    }
    return byte;
}

// Key characters are 0x21 to 0x7F; everything else (blank, control bytes,
// the zero byte, 0x80 and up) ends a key.
bool isKeyCharacter(unsigned char c) { return c >= 0x21 && c <= 0x7F; }

// Between key and value: 0x01 to 0x20 and 0x80 to 0xFF.
bool isSeparator(unsigned char c) { return c != 0 && !isKeyCharacter(c); }

// atoi: an optional sign and decimal digits, the rest ignored; a number
// outside the signed 32-bit range saturates at its bound.
int32_t convertNumber(const char* text, int length) {
    int i = 0;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int64_t magnitude = 0;
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) magnitude = limit;
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Splits one line into key and value text and sets the field of the key.
void useSettingLine(const char* line, int length) {
    int keyEnd = 0;
    while (keyEnd < length && isKeyCharacter(static_cast<unsigned char>(line[keyEnd]))) ++keyEnd;

    int valueStart = length;
    if (keyEnd < length) {
        valueStart = keyEnd + 1;
        while (valueStart < length && isSeparator(static_cast<unsigned char>(line[valueStart])))
            ++valueStart;
        if (valueStart < length && line[valueStart] == 0) valueStart = length;
    }

    for (const SettingKey& entry : kKeys) {
        int i = 0;
        while (i < keyEnd && entry.key[i] == line[i]) ++i;
        if (keyEnd > 0 && i == keyEnd && entry.key[i] == 0)
            patchSettings.*entry.field = convertNumber(line + valueStart, length - valueStart);
    }
}

// The longest value, "-2147483648".
const size_t kLongestValue = 11;

constexpr size_t keyLengths() {
    size_t total = 0;
    for (const SettingKey& entry : kKeys)
        for (const char* c = entry.key; *c != 0; ++c) ++total;
    return total;
}

// Room for the fourteen lines with the longest values: each is the key, a
// blank, the value and CR LF.
constexpr size_t kFileCapacity = keyLengths() + std::size(kKeys) * (1 + kLongestValue + 2);

size_t appendText(char* file, size_t length, const char* text) {
    while (*text != 0) file[length++] = *text++;
    return length;
}

// The fourteen lines, "key value" and CR LF, into `file`; their length.
size_t formatSettingLines(char file[kFileCapacity]) {
    size_t length = 0;
    for (const SettingKey& entry : kKeys) {
        char value[kDecimalSize];
        formatDecimal(patchSettings.*entry.field, value);
        length = appendText(file, length, entry.key);
        length = appendText(file, length, " ");
        length = appendText(file, length, value);
        length = appendText(file, length, "\r\n");
    }
    return length;
}

// The longest old file that a rewrite in place can put back when a step
// fails; a longer one is only ever replaced whole.
const size_t kKeptCapacity = 65536;

// The longest old file that is rewritten in place: the rewrite writes the
// old length in one call, which is all or nothing only up to a page
// (Linux heeds kill -9 between pages), and a reader that takes no lock,
// as the game's does, reads a page at a time.
const size_t kPageSize = 4096;

// The whole old file from its first byte into `old`; false when a read
// fails or the file is longer than kKeptCapacity.
bool keepOldFile(FILE* stream, char old[kKeptCapacity], size_t* oldLength) {
    *oldLength = std::fread(old, 1, kKeptCapacity, stream);
    bool whole = *oldLength < kKeptCapacity || std::fgetc(stream) == EOF;
    return whole && std::ferror(stream) == 0;
}

// Rewrites the open file, whose old bytes are `old`, with the `length`
// bytes of `file`, so that at every moment between two calls it reads as
// the old settings or as the new ones:
// 1. a shorter old file is first extended to the new length; the zero bytes
//    added read as nothing, not even at the end of a last line without a
//    line end (a key or a number ends at a zero byte);
// 2. one write puts the new lines over the start, padded with LF bytes to
//    the old length, so that no old byte is left after them; the reader
//    drops LF bytes before a line, in binary and in text mode alike;
// 3. a longer old file is cut to the new length;
// 4. the file goes to the disk, so that "written" outlasts a power cut.
// When a step fails, the old bytes are written back, the file gets its old
// length again and goes to the disk too, so it is as it was.
bool rewriteInPlace(FILE* stream, const char* old, size_t oldLength, const char* file,
                    size_t length) {
    char padded[kKeptCapacity];
    size_t paddedLength = oldLength > length ? oldLength : length;
    for (size_t i = 0; i < paddedLength; ++i) padded[i] = i < length ? file[i] : '\n';

    bool written = (oldLength >= length || setFileLength(stream, static_cast<long>(length))) &&
                   writeFileAt(stream, 0, padded, paddedLength) &&
                   (paddedLength == length || setFileLength(stream, static_cast<long>(length))) &&
                   flushFileToDisk(stream);
    if (!written) {
        writeFileAt(stream, 0, old, oldLength);
        setFileLength(stream, static_cast<long>(oldLength));
        flushFileToDisk(stream);
    }
    return written;
}

// Replaces the open file with `replacement`, a new file made for it, filled
// with the `length` bytes of `file` and sent to the disk first: the old
// file is never written, so a reader that has it open reads it whole, and
// the name names the old file or the new one at every moment, also after
// a kill.  The lock is let go and the old file closed before the replace,
// which the system refuses while any handle of the old file is open; a
// copy that takes the lock then saves its own whole file in the same way.
// Lets go of both files.
const char* replaceWhole(FILE* stream, FILE* replacement, const char* file, size_t length) {
    bool filled = writeFileAt(replacement, 0, file, length) && flushFileToDisk(replacement);
    unlockFile(stream);
    std::fclose(stream);
    const char* outcome = kFailedMessage;
    if (!filled)
        discardReplacement(replacement);
    else if (placeReplacement(replacement))
        outcome = kWrittenMessage;
    else
        outcome = kInUseMessage;
    return outcome;
}

// How often a save opens patch.cfg again after it found, once it had the
// lock, that the file it opened has been removed by another copy.
const int kOpenAttempts = 3;

// patch.cfg opened as openForUpdating opens it and locked (`locked` false
// where the lock could not be had within its bound).  A copy that opened
// the file before another copy removed it (a copy in another Wine prefix,
// whose server does not keep it out) gets the lock only after the file has
// given up its name; it lets that file go and opens the name again, so
// that no save goes into a file that is about to vanish.
FILE* openLockedForSaving(bool* created, bool* locked) {
    FILE* stream = nullptr;
    bool current = false;
    for (int attempt = 0; !current && attempt < kOpenAttempts; ++attempt) {
        if (stream != nullptr) {
            unlockFile(stream);
            std::fclose(stream);
        }
        stream = openForUpdating(kSettingsFile, created);
        *locked = stream != nullptr && lockFile(stream, false);
        current = !*locked || namesOpenFile(stream, kSettingsFile);
    }
    if (!current) {
        unlockFile(stream);
        *locked = false;
    }
    return stream;
}

// Saves `file` into the open patch.cfg, `locked` where its lock is held, so that two copies
// applying at once leave one whole version, and returns the status line.
// An old file of more than a page is replaced whole where the system lets
// a new file be made for it (see createReplacement); any other is
// rewritten in place.  A file this save created and could not fill is
// emptied and removed before the lock is let go, where it is still this
// save's own: a copy that opened it meanwhile keeps it and fills it, and a
// file renamed over it stays.  While another process holds the lock past
// its bound, nothing is written (a file this save created stays, empty:
// that process holds it).  The outcome is settled before the close: every
// byte has gone to the system with a call of its own and then to the
// disk, and after a close the old bytes could not be put back anyway.
const char* writeSettingsFile(FILE* stream, bool created, bool locked, const char* file,
                              size_t length) {
    char old[kKeptCapacity];
    size_t oldLength = 0;
    bool kept = locked && keepOldFile(stream, old, &oldLength);
    FILE* replacement = nullptr;
    if (locked && (!kept || oldLength > kPageSize))
        replacement = createReplacement(stream, kSettingsFile);
    const char* outcome = kFailedMessage;
    if (replacement != nullptr) {
        outcome = replaceWhole(stream, replacement, file, length);
    } else {
        bool written = kept && rewriteInPlace(stream, old, oldLength, file, length);
        if (created && locked && !written) {
            closeAndRemoveFile(stream, kSettingsFile);
        } else {
            if (locked) unlockFile(stream);
            std::fclose(stream);
        }
        if (written) outcome = kWrittenMessage;
    }
    return outcome;
}

// The message of a file that could not be opened for writing: a file that
// another program holds open is told apart from a denial, since rights do
// not help there.
const char* openFailureMessage(int error, bool inUse) {
    if (error != EACCES) return kFailedMessage;
    return inUse ? kInUseMessage : kAccessDeniedMessage;
}

}  // namespace

FILE* openForUpdating(const char* name, bool* created) {
    *created = false;
    errno = 0;
    FILE* stream = std::fopen(name, "r+b");
    if (stream != nullptr || errno != ENOENT) return stream;
    errno = 0;
    stream = createNewFile(name);
    *created = stream != nullptr;
    if (stream != nullptr || errno != EEXIST) return stream;
    errno = 0;
    return std::fopen(name, "r+b");
}

int readConfigLine(FILE* stream, char line[kConfigLineSize]) {
    int byte = readTextByte(stream);
    while (byte < 0x20) byte = readTextByte(stream);

    int kept = 0;
    while (byte != kEndOfInput && byte != '\n' && byte != '\r') {
        if (kept < kConfigLineSize - 1) line[kept++] = static_cast<char>(byte);
        byte = readTextByte(stream);
    }
    line[kept] = 0;
    return kept;
}

// The file is read under the lock that a save takes, shared, so that no
// save of another copy of the program runs during the read; past the
// lock's bound it is read as it is.  The game's own reader takes no lock,
// and cannot be changed.
void loadSettings() {
    FILE* stream = std::fopen(kSettingsFile, "rb");
    if (stream != nullptr) {
        bool locked = lockFile(stream, true);
        char line[kConfigLineSize];
        int length = readConfigLine(stream, line);
        while (length > 0) {
            useSettingLine(line, length);
            length = readConfigLine(stream, line);
        }
        if (locked) unlockFile(stream);
        std::fclose(stream);
        StatusLog::report(kReadMessage);
    }
}

bool saveSettings() {
    char file[kFileCapacity];
    size_t length = formatSettingLines(file);

    bool created = false;
    bool locked = false;
    FILE* stream = openLockedForSaving(&created, &locked);
    const char* outcome = kWrittenMessage;
    if (stream == nullptr)
        outcome = openFailureMessage(errno, openFailedAsInUse());
    else
        outcome = writeSettingsFile(stream, created, locked, file, length);

    StatusLog::report(outcome);
    return outcome == kWrittenMessage;
}
