// work_folder.h: a fresh, empty working directory for each test of the
// settings, since patch.cfg is always read and written relative to it, with
// byte-exact helpers for the files in it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "settings/settings.h"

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

inline void writeBytes(const std::string& name, const std::string& bytes) {
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    ASSERT_EQ(std::fclose(file), 0);
}

inline std::string readBytes(const std::string& name) {
    std::string bytes;
    FILE* file = std::fopen(name.c_str(), "rb");
    if (file == nullptr) return "<missing>";
    int c;
    // Capped, so that a device in the place of a file cannot hang a test.
    while (bytes.size() < (1u << 20) && (c = std::fgetc(file)) != EOF)
        bytes.push_back(static_cast<char>(c));
    std::fclose(file);
    return bytes;
}

// Names of the files in the working directory, sorted.
inline std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fresh record, fresh in-memory dialog and an empty working directory.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        patchSettings = PatchSettings();
        previous_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tarvole-settings-") + info->test_suite_name() + "-" +
                           info->name() + "-" + std::to_string(std::random_device()());
        for (char& c : name)
            if (c == '/') c = '_';
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        std::filesystem::current_path(folder_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        // Tests make files and the folder read-only; give the rights back.
        std::error_code ignored;
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        for (const auto& entry : std::filesystem::directory_iterator(folder_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;

private:
    std::filesystem::path previous_;
};

}  // namespace settings_test
