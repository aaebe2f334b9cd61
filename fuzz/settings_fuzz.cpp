// settings_fuzz.cpp: libFuzzer target for the reading of patch.cfg.  Any
// bytes as the file: the line reader must stay inside its buffer and keep
// its promises, the loader must not misbehave, what is then written must
// read back as the same record, and a save over the bytes must leave a
// file that reads as old or new settings at each of its steps.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "settings/settings.h"

namespace {

// Every field of the record.
int32_t PatchSettings::*const kFields[] = {
    &PatchSettings::enable,        &PatchSettings::width,          &PatchSettings::height,
    &PatchSettings::consolenoback, &PatchSettings::consoleoverlay, &PatchSettings::consolewidth,
    &PatchSettings::chatlines,     &PatchSettings::menudarken,     &PatchSettings::seethrugraph,
    &PatchSettings::showgun,       &PatchSettings::maxfps,         &PatchSettings::autofov,
    &PatchSettings::dlrate,        &PatchSettings::blockf12,
};

void writeFile(const char* name, const uint8_t* data, size_t size) {
    FILE* file = std::fopen(name, "wb");
    if (file == nullptr) std::abort();
    if (size != 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    if (std::fclose(file) != 0) std::abort();
}

// Every line: 1 to 99 characters, terminated, and no control byte before
// the first character.
void checkLines(const char* name) {
    FILE* stream = std::fopen(name, "rb");
    if (stream == nullptr) std::abort();
    char line[kConfigLineSize + 1];
    line[kConfigLineSize] = 0x55;  // a guard byte past the buffer
    int length;
    while ((length = readConfigLine(stream, line)) > 0) {
        if (length > kConfigLineSize - 1 || line[length] != 0) std::abort();
        if (static_cast<unsigned char>(line[0]) < 0x20) std::abort();
        if (line[kConfigLineSize] != 0x55) std::abort();
    }
    if (length != 0 || line[0] != 0) std::abort();
    std::fclose(stream);
}

}  // namespace

// Runs in a folder of its own below the working directory, since patch.cfg
// is relative to it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char folder[] = "settings-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr || chdir(folder) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    memory::reset();
    writeFile("patch.cfg", data, size);
    checkLines("patch.cfg");

    patchSettings = PatchSettings();
    loadSettings();
    PatchSettings loaded = patchSettings;

    if (!saveSettings()) std::abort();
    patchSettings = PatchSettings();
    loadSettings();
    if (std::memcmp(&loaded, &patchSettings, sizeof loaded) != 0) std::abort();

    // Saved over the same file again with every value changed: the file as
    // a stop before any call of the save would leave it reads as the old
    // values or the new ones, never as a mix.
    writeFile("patch.cfg", data, size);
    PatchSettings changed = loaded;
    for (int32_t PatchSettings::*field : kFields) changed.*field ^= 1;
    memory::reset();
    patchSettings = changed;
    if (!saveSettings()) std::abort();
    std::vector<std::optional<std::string>> stops = memory::platform().fileAtCalls;
    for (const std::optional<std::string>& stop : stops) {
        if (!stop) std::abort();
        writeFile("patch.cfg", reinterpret_cast<const uint8_t*>(stop->data()), stop->size());
        patchSettings = PatchSettings();
        loadSettings();
        if (std::memcmp(&loaded, &patchSettings, sizeof loaded) != 0 &&
            std::memcmp(&changed, &patchSettings, sizeof changed) != 0)
            std::abort();
    }
    return 0;
}
