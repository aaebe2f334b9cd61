// demo_help_test.cpp: the help command in a prefix made as the demo's and
// the screenshot's are (tests/wine/demo-run), where no test has registered
// a handler of its own: the shell must find the prefix's program for .txt
// files, which shows the game folder's patch.txt.
#include <windows.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "harness.h"

using namespace harness;

namespace {

// The visible top-level windows of other processes than `except` and this
// one, with their titles.
struct Search {
    DWORD except;
    std::vector<HWND> found;
};

BOOL CALLBACK collectWindow(HWND window, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (IsWindowVisible(window) && process != search->except &&
        process != GetCurrentProcessId() && !windowText(window).empty())
        search->found.push_back(window);
    return TRUE;
}

BOOL CALLBACK findEdit(HWND window, LPARAM context) {
    if (_stricmp(className(window).c_str(), "Edit") != 0) return TRUE;
    *reinterpret_cast<HWND*>(context) = window;
    return FALSE;
}

// The window that the help command opened: the first new top-level window
// with a title, waited for up to 30 seconds.
HWND openedWindow(const Program& program) {
    for (int i = 0; i < 300; ++i) {
        Search search{program.process.dwProcessId, {}};
        EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&search));
        if (!search.found.empty()) return search.found.front();
        Sleep(100);
    }
    return nullptr;
}

class DemoPrefix : public GameFolderTest {};

TEST_F(DemoPrefix, HelpShowsTheReadMeInTheProgramForTextFiles) {
    layGameFolder(folder);
    auto before = snapshot(folder);
    ASSERT_NO_FATAL_FAILURE(start(program, folder));
    PostMessageW(program.dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);

    HWND viewer = openedWindow(program);
    ASSERT_NE(viewer, nullptr) << "the help command opened no window";
    std::string title = windowText(viewer);
    std::printf("opened: \"%s\" (class %s)\n", title.c_str(), className(viewer).c_str());
    EXPECT_NE(title.find("patch"), std::string::npos) << title;
    HWND edit = nullptr;
    EnumChildWindows(viewer, findEdit, reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr) << "no text in " << title;
    EXPECT_EQ(windowText(edit), readFile(folder, "patch.txt"));

    DWORD viewerProcessId = 0;
    GetWindowThreadProcessId(viewer, &viewerProcessId);
    HANDLE viewerProcess = OpenProcess(SYNCHRONIZE, FALSE, viewerProcessId);
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    if (viewerProcess != nullptr) {
        EXPECT_EQ(WaitForSingleObject(viewerProcess, 10000), WAIT_OBJECT_0);
        CloseHandle(viewerProcess);
    }
    EXPECT_TRUE(IsWindowVisible(program.dialog));
    exitDialog(program);
    EXPECT_EQ(waitForExit(program), 0);
    EXPECT_EQ(snapshot(folder), before);
}

}  // namespace
