// settings_folder.h: what the tests of the settings share: the fields in the
// order of the file, stated here on their own rather than taken from the
// code under test, and the fixture of a fresh record in an empty folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "work_folder.h"

namespace settings_test {

// The fields with their keys, in the order of the file.
struct Field {
    const char* key;
    int32_t PatchSettings::*member;
};

inline const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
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
    return all;
}

// "key value" for every field, one line each, for readable comparisons.
inline std::string describe(const PatchSettings& record) {
    std::string text;
    for (const Field& f : fields())
        text += std::string(f.key) + " " + std::to_string(record.*f.member) + "\n";
    return text;
}

// A fresh record on top of the fresh working directory and platform.
class SettingsFolderTest : public WorkFolder {
protected:
    void SetUp() override {
        WorkFolder::SetUp();
        patchSettings = PatchSettings();
    }
};

}  // namespace settings_test
