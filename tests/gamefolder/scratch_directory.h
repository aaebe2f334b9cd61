// scratch_directory.h: a fresh, empty working directory for one test, so
// that the code under test finds tarvole.exe and main\config.cfg by their
// relative names; the previous directory comes back and the scratch one is
// removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

class ScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = std::filesystem::current_path();
        std::random_device seed;
        directory_ = std::filesystem::temp_directory_path() /
                     ("gamefolder-" + std::to_string(seed()) + std::to_string(seed()));
        std::filesystem::create_directories(directory_);
        std::filesystem::current_path(directory_);
    }

    void TearDown() override {
        std::filesystem::current_path(previous_);
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    // `name` relative to the scratch directory, with '/' between folders.
    std::filesystem::path pathOf(const std::string& name) const { return directory_ / name; }

    void writeBytes(const std::string& name, const std::string& bytes) const {
        std::filesystem::create_directories(pathOf(name).parent_path());
        std::ofstream out(pathOf(name), std::ios::binary);
        out << bytes;
    }

    std::string readBytes(const std::string& name) const {
        std::ifstream in(pathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path directory_;
};
