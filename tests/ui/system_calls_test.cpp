// system_calls_test.cpp: the Win32 side's bounds against system calls that
// the test controls.  The linker (--wrap, tests/ui/CMakeLists.txt) puts the
// functions below in front of EnumDisplaySettingsA, GetTickCount, Sleep,
// LockFileEx and openReadMe for the program's own objects; each gives
// the real call unless a test has set what it should answer.  So a display
// can report more modes than the read ahead keeps, the lock's wait runs on
// a clock that only Sleep moves, a file system can refuse locks, and the
// help command's opening of the read-me is only counted.
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform.h"
#include "ui.h"

namespace {

// --- what the wrapped calls answer -------------------------------------

// Display modes: 0 gives the system's own; otherwise that many, mode i of
// (640 + i) x 480.  The highest index asked for and the number of calls.
int fakeModeCount = 0;
int highestModeAsked = -1;
int modeCalls = 0;

// The clock: real while not faked; otherwise its milliseconds, which only
// Sleep moves.
bool fakeClock = false;
DWORD clockMs = 0;
DWORD sleptMs = 0;

// The lock: real while 0; otherwise LockFileEx fails with this error until
// the clock reaches lockFreeAtMs, and succeeds from then on.
const DWORD kNever = 0xFFFFFFFF;
DWORD lockError = 0;
DWORD lockFreeAtMs = kNever;
int lockCalls = 0;

// The help command's openings of the read-me.
int readMeCalls = 0;

int32_t fakeModeWidth(int index) { return 640 + index; }

}  // namespace

// The real calls, as the linker names them: the import pointers for the
// system's functions, the function itself for the program's own.
using EnumDisplaySettingsFunction = BOOL(WINAPI*)(LPCSTR, DWORD, DEVMODEA*);
using GetTickCountFunction = DWORD(WINAPI*)();
using SleepFunction = void(WINAPI*)(DWORD);
using LockFileExFunction = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED);
extern "C" {
extern EnumDisplaySettingsFunction realEnumDisplaySettingsA __asm__(
    "___real__imp__EnumDisplaySettingsA@12");
extern GetTickCountFunction realGetTickCount __asm__("___real__imp__GetTickCount@0");
extern SleepFunction realSleep __asm__("___real__imp__Sleep@4");
extern LockFileExFunction realLockFileEx __asm__("___real__imp__LockFileEx@24");
}

namespace {

BOOL WINAPI wrappedEnumDisplaySettingsA(LPCSTR device, DWORD index, DEVMODEA* mode) {
    if (fakeModeCount == 0) return realEnumDisplaySettingsA(device, index, mode);
    ++modeCalls;
    if (static_cast<int>(index) > highestModeAsked) highestModeAsked = static_cast<int>(index);
    bool there = index < static_cast<DWORD>(fakeModeCount);
    if (there) {
        mode->dmPelsWidth = static_cast<DWORD>(fakeModeWidth(static_cast<int>(index)));
        mode->dmPelsHeight = 480;
    }
    return there ? TRUE : FALSE;
}

DWORD WINAPI wrappedGetTickCount() { return fakeClock ? clockMs : realGetTickCount(); }

void WINAPI wrappedSleep(DWORD ms) {
    if (fakeClock) {
        clockMs += ms;
        sleptMs += ms;
    } else {
        realSleep(ms);
    }
}

BOOL WINAPI wrappedLockFileEx(HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                              LPOVERLAPPED range) {
    if (lockError == 0) return realLockFileEx(file, flags, reserved, low, high, range);
    ++lockCalls;
    bool free = wrappedGetTickCount() >= lockFreeAtMs;
    if (!free) SetLastError(lockError);
    return free ? TRUE : FALSE;
}

}  // namespace

extern "C" {
EnumDisplaySettingsFunction wrapEnumDisplaySettingsA __asm__(
    "___wrap__imp__EnumDisplaySettingsA@12") = wrappedEnumDisplaySettingsA;
GetTickCountFunction wrapGetTickCount __asm__("___wrap__imp__GetTickCount@0") = wrappedGetTickCount;
SleepFunction wrapSleep __asm__("___wrap__imp__Sleep@4") = wrappedSleep;
LockFileExFunction wrapLockFileEx __asm__("___wrap__imp__LockFileEx@24") = wrappedLockFileEx;
}

void wrappedOpenReadMe(HWND) __asm__("___wrap__Z10openReadMeP6HWND__");
void wrappedOpenReadMe(HWND) { ++readMeCalls; }

namespace {

// --- display modes ------------------------------------------------------

// The read ahead keeps 1,024 modes; a display with more gives the rest at
// the fill, from the system, and nothing is written past the modes kept.
TEST(DisplayModes, MoreThanTheReadAheadKeepsAreReadAtTheFill) {
    fakeModeCount = 1100;
    readDisplayModesAhead();
    EXPECT_EQ(highestModeAsked, 1023) << "the read ahead asked past the 1,024 modes it keeps";
    int readAhead = modeCalls;
    for (int index = 0; index < 1100; ++index) {
        int32_t width = -1, height = -1;
        ASSERT_TRUE(readDisplayMode(index, &width, &height)) << "mode " << index;
        EXPECT_EQ(width, fakeModeWidth(index)) << "mode " << index;
        EXPECT_EQ(height, 480) << "mode " << index;
    }
    int32_t width = -1, height = -1;
    EXPECT_FALSE(readDisplayMode(1100, &width, &height)) << "the first past the last";
    EXPECT_EQ(modeCalls - readAhead, 1100 - 1024 + 1) << "modes asked for again at the fill";
    fakeModeCount = 0;
}

// --- the lock's wait ------------------------------------------------------

struct LockCase {
    const char* name;
    DWORD error;        // of every failed LockFileEx
    DWORD freeAtMs;     // from then on it succeeds (kNever: never)
    bool held;          // what lockFile gives
    DWORD minWaitedMs;  // the clock's time in lockFile, at least
    DWORD maxWaitedMs;  // and at most
};

void PrintTo(const LockCase& c, std::ostream* out) { *out << c.name; }

class LockWait : public ::testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        fakeClock = true;
        clockMs = 1000000;
        sleptMs = 0;
        lockCalls = 0;
        lockError = GetParam().error;
        lockFreeAtMs = GetParam().freeAtMs == kNever ? kNever : clockMs + GetParam().freeAtMs;
    }
    void TearDown() override {
        lockError = 0;
        fakeClock = false;
        if (stream != nullptr) std::fclose(stream);
    }
    FILE* stream = nullptr;
};

// Another copy's lock is waited for 5 seconds at most and tried every
// 20 ms, so that one let go is had within 20 ms; an error other than a held
// lock means the file system has no locks, and the file counts as held at
// once.
TEST_P(LockWait, EndsAsTheLockAndTheClockSay) {
    const LockCase& c = GetParam();
    EXPECT_EQ(lockFile(stream, false), c.held);
    EXPECT_GE(sleptMs, c.minWaitedMs);
    EXPECT_LE(sleptMs, c.maxWaitedMs);
    EXPECT_GE(lockCalls, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, LockWait,
    ::testing::Values(LockCase{"HeldThroughout", ERROR_LOCK_VIOLATION, kNever, false, 5000, 5020},
                      LockCase{"LetGoPastASecond", ERROR_LOCK_VIOLATION, 1010, true, 1010, 1030},
                      LockCase{"NoLocksOnTheFileSystem", ERROR_INVALID_FUNCTION, kNever, true, 0,
                               0},
                      LockCase{"LocksNotSupported", ERROR_NOT_SUPPORTED, kNever, true, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the help command -------------------------------------------------------

// The help command is handled, so that Windows does not turn the pointer
// into the context-help pointer; every other system command is left to the
// platform.
struct SysCommandCase {
    const char* name;
    WPARAM command;
    INT_PTR handled;
    int readMeCalls;
};

void PrintTo(const SysCommandCase& c, std::ostream* out) { *out << c.name; }

class SysCommand : public ::testing::TestWithParam<SysCommandCase> {};

TEST_P(SysCommand, HandledOnlyForTheHelpCommand) {
    const SysCommandCase& c = GetParam();
    readMeCalls = 0;
    EXPECT_EQ(ConfigDialogProc(nullptr, WM_SYSCOMMAND, c.command, 0), c.handled);
    EXPECT_EQ(readMeCalls, c.readMeCalls);
}

INSTANTIATE_TEST_SUITE_P(Commands, SysCommand,
                         ::testing::Values(SysCommandCase{"ContextHelp", SC_CONTEXTHELP, TRUE, 1},
                                           SysCommandCase{"Close", SC_CLOSE, FALSE, 0},
                                           SysCommandCase{"KeyMenu", SC_KEYMENU, FALSE, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
