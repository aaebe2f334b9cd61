// file_functions_test.cpp: what the save of patch.cfg relies on in the
// Win32 realisation of platform.h, checked on real files in a folder of
// the test's own: the exclusive creation, the lock that keeps two copies
// of the program apart, the removal of a created file while it is open,
// the positioned write, the length and the flush to the disk.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "file_bytes.h"
#include "platform.h"

namespace {

// The range that lockFile takes: one byte at 0x7FFFFFFF00000000.
OVERLAPPED savingLockRange() {
    OVERLAPPED range{};
    range.OffsetHigh = 0x7FFFFFFF;
    return range;
}

class FileFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        GetCurrentDirectoryA(MAX_PATH, previous);
        folder = std::string(temp) + "file_functions_" + std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr)) << folder;
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    }
    void TearDown() override {
        DeleteFileA("patch.cfg");
        SetCurrentDirectoryA(previous);
        RemoveDirectoryA(folder.c_str());
    }
    // A second handle of the file, as another copy of the program has it.
    static HANDLE otherHandle() {
        return CreateFileA("patch.cfg", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    // Asks for a shared lock of the saving range without waiting.
    static bool sharedLockGranted(HANDLE file) {
        OVERLAPPED range = savingLockRange();
        bool granted = LockFileEx(file, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range) != FALSE;
        if (granted) {
            range = savingLockRange();
            UnlockFileEx(file, 0, 1, 0, &range);
        }
        return granted;
    }
    std::string folder;
    char previous[MAX_PATH] = {};
};

TEST_F(FileFunctionsTest, CreateNewFileLeavesAnExistingFileAlone) {
    writeBytes("patch.cfg", "maxfps 60\r\n");
    errno = 0;
    EXPECT_EQ(createNewFile("patch.cfg"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(readBytes("patch.cfg"), "maxfps 60\r\n");
}

// The lock is exclusive: another handle is refused even a shared lock of
// the range, at once; after unlockFile, with the stream still open, it is
// granted.
TEST_F(FileFunctionsTest, LockKeepsOtherCopiesOutUntilUnlocked) {
    writeBytes("patch.cfg", "maxfps 60\r\n");
    FILE* stream = std::fopen("patch.cfg", "r+b");
    ASSERT_NE(stream, nullptr);
    HANDLE other = otherHandle();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);

    EXPECT_TRUE(lockFile(stream, false));
    EXPECT_FALSE(sharedLockGranted(other));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_LOCK_VIOLATION));
    unlockFile(stream);
    EXPECT_TRUE(sharedLockGranted(other));

    CloseHandle(other);
    std::fclose(stream);
}

// Shared locks go together; while another process holds one, the
// exclusive lock is given up after its bound, and nothing is held.
TEST_F(FileFunctionsTest, LockHeldElsewhereIsGivenUpAfterItsBound) {
    writeBytes("patch.cfg", "maxfps 60\r\n");
    FILE* stream = std::fopen("patch.cfg", "r+b");
    ASSERT_NE(stream, nullptr);
    HANDLE other = otherHandle();
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED range = savingLockRange();
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));

    EXPECT_TRUE(lockFile(stream, true));
    unlockFile(stream);
    EXPECT_FALSE(lockFile(stream, false));
    range = savingLockRange();
    UnlockFileEx(other, 0, 1, 0, &range);
    EXPECT_TRUE(sharedLockGranted(other)) << "the failed lock left a lock behind";

    CloseHandle(other);
    std::fclose(stream);
}

// A file created and locked is removed on its close, when no other process
// holds it: the name is free again at once.  A file that another copy holds
// open stays, for that copy to fill.
TEST_F(FileFunctionsTest, CreatedFileRemovedOnItsClose) {
    for (bool heldElsewhere : {false, true}) {
        SCOPED_TRACE(heldElsewhere ? "held by another copy" : "held by none");
        FILE* stream = createNewFile("patch.cfg");
        ASSERT_NE(stream, nullptr);
        EXPECT_TRUE(lockFile(stream, false));
        HANDLE other = heldElsewhere ? otherHandle() : INVALID_HANDLE_VALUE;
        EXPECT_EQ(closeAndRemoveFile(stream, "patch.cfg"), !heldElsewhere);
        if (heldElsewhere) {
            ASSERT_NE(other, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(sharedLockGranted(other)) << "the lock was not let go";
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(other, "maxfps 60\r\n", 11, &written, nullptr));
            CloseHandle(other);
            EXPECT_EQ(readBytes("patch.cfg"), "maxfps 60\r\n");
            DeleteFileA("patch.cfg");
        } else {
            EXPECT_EQ(GetFileAttributesA("patch.cfg"), INVALID_FILE_ATTRIBUTES);
            FILE* again = createNewFile("patch.cfg");
            EXPECT_NE(again, nullptr) << "errno " << errno;
            if (again != nullptr) std::fclose(again);
            DeleteFileA("patch.cfg");
        }
    }
}

// The write lands at its offset, whatever the stream's position; the
// length cuts and extends with zero bytes.
TEST_F(FileFunctionsTest, WriteAtAnOffsetAndSetTheLength) {
    writeBytes("patch.cfg", "abcdef");
    FILE* stream = std::fopen("patch.cfg", "r+b");
    ASSERT_NE(stream, nullptr);
    ASSERT_EQ(std::fgetc(stream), 'a');
    EXPECT_TRUE(writeFileAt(stream, 2, "XY", 2));
    EXPECT_EQ(readBytes("patch.cfg"), "abXYef");
    EXPECT_TRUE(setFileLength(stream, 3));
    EXPECT_EQ(readBytes("patch.cfg"), "abX");
    EXPECT_TRUE(setFileLength(stream, 5));
    EXPECT_EQ(readBytes("patch.cfg"), std::string("abX\0\0", 5));
    EXPECT_TRUE(flushFileToDisk(stream));
    std::fclose(stream);
}

// A stream that cannot write cannot go to the disk either: the flush says so.
TEST_F(FileFunctionsTest, FlushOfAStreamOpenedForReadingFails) {
    writeBytes("patch.cfg", "abc");
    FILE* stream = std::fopen("patch.cfg", "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_FALSE(flushFileToDisk(stream));
    std::fclose(stream);
}

}  // namespace
