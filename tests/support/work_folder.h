// work_folder.h: a fresh, empty working directory for each unit test, since
// the portable code reads and writes patch.cfg, tarvole.exe and
// main\config.cfg by their relative names, with a fresh in-memory platform
// and the byte-exact helpers of file_bytes.h for the files in the folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "file_bytes.h"
#include "folder_rights.h"
#include "memory_platform.h"

// Names of the entries in the working directory, sorted.
inline std::vector<std::string> folderContents() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fresh in-memory platform and an empty folder of the test's own as the
// working directory; afterwards the previous directory comes back and the
// folder is removed.
class WorkFolder : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        previous_ = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("tarvole-") + info->test_suite_name() + "-" + info->name() +
                           "-" + std::to_string(std::random_device()());
        for (char& c : name)
            if (c == '/') c = '_';
        folder_ = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directory(folder_);
        std::filesystem::current_path(folder_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        // Tests make files and folders read-only; give the write access back
        // (to the entries themselves, never through a link) so that all goes.
        namespace fs = std::filesystem;
        std::error_code ignored;
        folder_rights::giveBackNewFiles(folder_);
        for (fs::recursive_directory_iterator entry(folder_, ignored), end; entry != end;
             entry.increment(ignored)) {
            if (entry->is_symlink(ignored)) continue;
            fs::perms rights =
                entry->is_directory(ignored) ? fs::perms::owner_all : fs::perms::owner_write;
            fs::permissions(entry->path(), rights, fs::perm_options::add, ignored);
        }
        fs::remove_all(folder_, ignored);
    }

    // `name` (relative, '/' between folders) inside the folder.
    std::filesystem::path pathOf(const std::string& name) const { return folder_ / name; }

    std::filesystem::path folder_;

private:
    std::filesystem::path previous_;
};
