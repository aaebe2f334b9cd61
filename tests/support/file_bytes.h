// file_bytes.h: byte-exact helpers for the tests' files, written and read
// in binary mode by relative name: for the unit tests over the in-memory
// platform (work_folder.h) and for the tests of the Win32 file functions.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

// `bytes` as the whole of the file `name` (relative, '/' between folders);
// missing folders on the way are created.
inline void writeBytes(const std::string& name, const std::string& bytes) {
    std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
    FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size()) << name;
    ASSERT_EQ(std::fclose(file), 0) << name;
}

// The bytes of the file `name`, or "<missing>" where it cannot be opened.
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
