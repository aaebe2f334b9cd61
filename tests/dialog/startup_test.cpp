// startup_test.cpp: the dialog waits for the start-up worker.  The worker
// reads the game folder, patch.cfg and the display modes while the dialog
// manager creates the controls; WM_INITDIALOG must not fill the dialog
// before it is done.  The test holds the worker (call_hold.h) at its first
// call of GetCurrentDirectoryW, halfway through the folder check, and
// keeps it suspended: the dialog must not show meanwhile, and once the
// worker goes on it must show what a plain start shows, each line once.
#include <windows.h>

#include <string>
#include <vector>

#include "call_hold.h"
#include "dialog_support.h"
#include "dialog_window.h"
#include "harness.h"
#include "resource.h"

using namespace harness;

namespace {

// What the dialog shows once it is up.
struct Shown {
    std::vector<std::string> lines;
    std::vector<std::string> entries;
    int selected = -1;
};

Shown shownBy(const Program& program) {
    return {statusLines(program), listEntries(program, IDC_RESOLUTION),
            selectedEntry(program, IDC_RESOLUTION)};
}

class StartUpTest : public GameFolderTest {
protected:
    void SetUp() override {
        GameFolderTest::SetUp();
        layGameFolder(folder);
    }
};

TEST_F(StartUpTest, DialogShowsNothingUntilTheWorkerIsDone) {
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    Shown plain = shownBy(program);
    exitDialog(program);
    ASSERT_EQ(waitForExit(program), 0);
    stop(program);
    ASSERT_FALSE(plain.lines.empty());
    ASSERT_FALSE(plain.entries.empty());

    // The worker is the thread other than the dialog's that calls
    // GetCurrentDirectoryW; it stays suspended after the debugger lets go.
    DWORD worker = 0;
    HANDLE suspended = nullptr;
    HeldCall held{"GetCurrentDirectoryW", 1,
                  [&](const CallSite& call) {
                      if (call.thread != program.process.dwThreadId) worker = call.thread;
                      return call.thread != program.process.dwThreadId;
                  },
                  [&] {
                      suspended = OpenThread(THREAD_SUSPEND_RESUME, FALSE, worker);
                      if (suspended != nullptr) SuspendThread(suspended);
                  }};
    ASSERT_NO_FATAL_FAILURE(launchHeld(program, folder, {held}));
    ASSERT_NE(suspended, nullptr) << "cannot suspend the worker (error " << GetLastError() << ")";

    HWND early = nullptr;
    for (int waited = 0; waited < 3000 && early == nullptr; waited += 50) {
        early = findVisibleDialog(program.process.dwProcessId);
        if (early == nullptr) Sleep(50);
    }
    EXPECT_EQ(early, nullptr) << "the dialog showed while the worker was held";

    ResumeThread(suspended);
    CloseHandle(suspended);
    ASSERT_NO_FATAL_FAILURE(waitForDialog(program, patchconfigPath()));
    Shown after = shownBy(program);
    EXPECT_EQ(after.lines, plain.lines);
    EXPECT_EQ(after.entries, plain.entries);
    EXPECT_EQ(after.selected, plain.selected);
}

}  // namespace
