// platform_win32_test.cpp: what the Win32 realisation of platform.h
// promises about reading a library's image: every byte inside the library's
// own view and on a page that can be read, nothing of another allocation,
// however the offset wraps around; and that the display modes read by the
// worker thread are the system's.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>

#include "platform.h"
#include "ui.h"

namespace {

uint32_t offsetOf(const void* address, HMODULE module) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address) -
                                 reinterpret_cast<uintptr_t>(module));
}

TEST(ReadLibraryImage, ReadsOnlyTheLibrarysOwnView) {
    HMODULE module = LoadLibraryExA("winmm.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    char bytes[4] = {};
    EXPECT_TRUE(readLibraryImage(module, 0, bytes, 2));
    EXPECT_EQ(bytes[0], 'M');
    // Another allocation, readable, below or above the library: an offset
    // that reaches it, wrapping around or not, is outside the image.
    void* other = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(readLibraryImage(module, offsetOf(other, module), bytes, 4));
    VirtualFree(other, 0, MEM_RELEASE);
    FreeLibrary(module);
}

// A page of the image that cannot be read fails the read, and so does a
// guard page, whose first touch would raise an exception; one that may
// only be run reads as x86 runs it.
TEST(ReadLibraryImage, PagesThatCannotBeRead) {
    HMODULE module = LoadLibraryExA("winmm.dll", nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);
    char* page = reinterpret_cast<char*>(module) + 0x1000;
    char bytes[8] = {};
    DWORD was = 0;
    DWORD unused = 0;
    ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_NOACCESS, &was));
    EXPECT_FALSE(readLibraryImage(module, 0x1000, bytes, 4));
    EXPECT_FALSE(readLibraryImage(module, 0xFFC, bytes, 8)) << "across into the page";
    ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_READONLY | PAGE_GUARD, &unused));
    EXPECT_FALSE(readLibraryImage(module, 0x1000, bytes, 4)) << "a guard page";
    EXPECT_FALSE(readLibraryImage(module, 0xFFC, bytes, 8)) << "across into a guard page";
    ASSERT_TRUE(VirtualProtect(page, 4096, PAGE_EXECUTE, &unused));
    EXPECT_TRUE(readLibraryImage(module, 0xFFC, bytes, 8));
    VirtualProtect(page, 4096, was, &unused);
    FreeLibrary(module);
}

// The modes read ahead, as the start-up worker reads them, are those that
// EnumDisplaySettingsA gives, in its order, and the read past the last
// fails.
TEST(ReadDisplayMode, TheModesReadAheadAreTheSystemsInOrder) {
    readDisplayModesAhead();
    int index = 0;
    bool there = true;
    for (; there; ++index) {
        int32_t width = -1, height = -1;
        bool read = readDisplayMode(index, &width, &height);
        DEVMODEA mode = {};
        mode.dmSize = sizeof mode;
        there = EnumDisplaySettingsA(nullptr, static_cast<DWORD>(index), &mode) != FALSE;
        ASSERT_EQ(read, there) << "mode " << index;
        if (there) {
            EXPECT_EQ(width, static_cast<int32_t>(mode.dmPelsWidth)) << "mode " << index;
            EXPECT_EQ(height, static_cast<int32_t>(mode.dmPelsHeight)) << "mode " << index;
        }
    }
    EXPECT_GT(index, 2) << "the test prefix's virtual desktop reports its modes";
}

}  // namespace
