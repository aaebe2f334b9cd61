// settings.cpp: the settings record and patch.cfg.  Files are opened in
// binary mode and the Windows text-mode rules are applied here (a byte 0x1A
// ends the input, CR LF ends every written line), so every build reads and
// writes the same bytes.  A new patch.cfg is written in full to a temporary
// file first and only then put in the place of the old one, so a failed
// Apply never leaves a truncated file behind.
#include "settings.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "decimal.h"
#include "platform.h"

PatchSettings patchSettings;

namespace {

// The file and the temporary file that a new version is written to.
const char kSettingsFile[] = "patch.cfg";
const char kTemporaryFile[] = "patch.cfg.tmp";

const char kReadMessage[] = "Config read from PATCH.CFG";
const char kWrittenMessage[] = "Config written to PATCH.CFG";
const char kAccessDeniedMessage[] = "Access denied to PATCH.CFG, try re-running as administrator";
const char kFailedMessage[] = "Failed to write PATCH.CFG";

// A key of the file and its field, in the order in which they are written.
struct SettingKey {
    const char* key;
    int32_t PatchSettings::*field;
};

const SettingKey kKeys[] = {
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

// Writes the fourteen lines, "key value" and CR LF; false when any write
// fails.
bool writeSettingLines(FILE* stream) {
    bool written = true;
    for (const SettingKey& entry : kKeys) {
        char value[kDecimalSize];
        formatDecimal(patchSettings.*entry.field, value);
        if (std::fputs(entry.key, stream) < 0 || std::fputc(' ', stream) == EOF ||
            std::fputs(value, stream) < 0 || std::fputs("\r\n", stream) < 0)
            written = false;
    }
    return written;
}

// The message of a file that could not be opened for writing.
const char* openFailureMessage(int error) {
    return error == EACCES ? kAccessDeniedMessage : kFailedMessage;
}

}  // namespace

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

void loadSettings() {
    FILE* stream = std::fopen(kSettingsFile, "rb");
    if (stream != nullptr) {
        char line[kConfigLineSize];
        int length = readConfigLine(stream, line);
        while (length > 0) {
            useSettingLine(line, length);
            length = readConfigLine(stream, line);
        }
        std::fclose(stream);
        StatusLog::report(kReadMessage);
    }
}

bool saveSettings() {
    const char* failure = nullptr;

    // A read-only patch.cfg must refuse the save, and not every platform's
    // replace below refuses a read-only target: probe it for writing
    // without truncating it.
    errno = 0;
    FILE* existing = std::fopen(kSettingsFile, "r+b");
    if (existing != nullptr)
        std::fclose(existing);
    else if (errno != ENOENT)
        failure = openFailureMessage(errno);

    if (failure == nullptr) {
        errno = 0;
        FILE* stream = std::fopen(kTemporaryFile, "wb");
        if (stream == nullptr) {
            failure = openFailureMessage(errno);
        } else {
            bool written = writeSettingLines(stream);
            if (std::fflush(stream) != 0 || std::ferror(stream) != 0) written = false;
            if (std::fclose(stream) != 0) written = false;
            if (!written)
                failure = kFailedMessage;
            else if (!replaceFile(kTemporaryFile, kSettingsFile))
                failure = kAccessDeniedMessage;
            if (failure != nullptr) std::remove(kTemporaryFile);
        }
    }

    StatusLog::report(failure != nullptr ? failure : kWrittenMessage);
    return failure == nullptr;
}
