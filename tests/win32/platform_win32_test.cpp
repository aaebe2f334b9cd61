// platform_win32_test.cpp: what the Win32 realisation of platform.h
// promises about reading a library's image: every byte inside the library's
// own view and on a page that can be read, nothing of another allocation,
// however the offset wraps around; that the display modes read by the
// worker thread are the system's; and the copy of a library for Wine's
// loader.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "gamefolder/imageexports.h"
#include "library_copies.h"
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

// The copy holds the parts at their own offsets and zeros elsewhere, at
// the file's length, under the name given, in a folder of the temporary
// folder; no process may write it while it is open, and it goes with its
// folder.  Where it cannot be made, nothing is left.
TEST(CopyLibraryFile, HoldsThePartsAndGoesWithItsFolder) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::wstring source =
        std::wstring(temp) + L"copy-source-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
    std::string bytes(0x3000 + 7, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(1 + i % 251);
    FILE* out = _wfopen(source.c_str(), L"wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    FILE* file = openLibraryFile(reinterpret_cast<const char16_t*>(source.c_str()));
    ASSERT_NE(file, nullptr);
    const FilePart parts[] = {{0, 0x1000}, {0x2000, 0x1007}};
    char16_t path[MAX_PATH];
    FILE* copy = copyLibraryFile(file, u"wsock32.dll", parts, 2, path, MAX_PATH);
    ASSERT_NE(copy, nullptr);
    std::wstring copyPath(reinterpret_cast<const wchar_t*>(path));
    EXPECT_EQ(copyPath.rfind(temp, 0), 0u);
    EXPECT_EQ(copyPath.substr(copyPath.rfind(L'\\')), L"\\wsock32.dll");
    std::string expected = bytes;
    expected.replace(0x1000, 0x1000, std::string(0x1000, '\0'));
    std::string copied(expected.size() + 1, '\0');
    EXPECT_EQ(readFileLength(copy), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(readFileAt(copy, 0, &copied[0], static_cast<uint32_t>(expected.size())));
    copied.resize(expected.size());
    EXPECT_EQ(copied, expected);
    HANDLE writer = CreateFileW(copyPath.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE) << "the copy can be written while it is checked";
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    removeLibraryCopy(copy, path);
    EXPECT_FALSE(libraryCopyLeft(GetCurrentProcessId()));

    // A path that does not fit, and a temporary folder that is not there.
    EXPECT_EQ(copyLibraryFile(file, u"wsock32.dll", parts, 2, path, 16), nullptr);
    wchar_t previous[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"TMP", previous, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", L"C:\\no such folder");
    EXPECT_EQ(copyLibraryFile(file, u"wsock32.dll", parts, 2, path, MAX_PATH), nullptr);
    SetEnvironmentVariableW(L"TMP", length > 0 ? previous : nullptr);
    EXPECT_FALSE(libraryCopyLeft(GetCurrentProcessId()));
    std::fclose(file);
    DeleteFileW(source.c_str());
}

}  // namespace
