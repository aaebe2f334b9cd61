// test_main.cpp: the main of the cross-built test programs, GoogleTest's
// own but for its end, which waits until every thread of the process has
// started.  GoogleTest starts a thread at a program's first test, to watch
// for the end of the main thread.  Under Wine 10 a process that ends while
// one of its threads is still starting dies of SIGSEGV (the starting
// thread's Unix signal handler finds no TEB yet), after every test passed:
// a test program of a millisecond met it in about one run of two hundred.
// A thread has started once the loader has called the TLS callbacks for it.
// windows.h first, as tlhelp32.h needs it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

namespace {

// Threads that the loader has announced, the main thread counted, and those
// that have ended.
volatile LONG threadsStarted = 1;
volatile LONG threadsEnded = 0;

void NTAPI countThread(PVOID, DWORD reason, PVOID) {
    if (reason == DLL_THREAD_ATTACH) InterlockedIncrement(&threadsStarted);
    if (reason == DLL_THREAD_DETACH) InterlockedIncrement(&threadsEnded);
}

// The threads of this process that the system holds now, ended or not.
LONG threadsHeld() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    LONG count = 0;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = snapshot != INVALID_HANDLE_VALUE && Thread32First(snapshot, &entry); more;
         more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == GetCurrentProcessId();
    if (snapshot != INVALID_HANDLE_VALUE) CloseHandle(snapshot);
    return count;
}

// Until no thread is held that the loader has not announced, for 10 s at
// most: a thread that ends is held a moment after its detach.
void waitForStartingThreads() {
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < 10000 && threadsHeld() > threadsStarted - threadsEnded)
        Sleep(1);
}

}  // namespace

// In the image's TLS callbacks, after the runtime's own.
extern "C" __attribute__((used, section(".CRT$XLB"))) const PIMAGE_TLS_CALLBACK testThreadCounter =
    countThread;

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    waitForStartingThreads();
    return result;
}
