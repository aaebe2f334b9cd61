// harness.h: what the end-to-end tests use to run the real patchconfig.exe
// in a game folder of their own and to drive its dialog by messages from
// the test process, as a player would through the mouse and keyboard.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

// Full path of a file built next to the test programs (patchconfig.exe,
// the fixture libraries, the recorder).
std::string builtFile(const std::string& name);
// The patchconfig.exe under test: the one that TARVOLE_PATCHCONFIG names (a
// release's, "Z:/.../patchconfig.exe" under Wine), else the one built here.
std::string patchconfigPath();

// Paths and texts are UTF-8, so that a game folder may bear any name.
// Files of a game folder; `name` is relative to the folder ("main\\config.cfg").
void writeFile(const std::string& folder, const std::string& name, const std::string& bytes);
std::string readFile(const std::string& folder, const std::string& name);
bool fileExists(const std::string& folder, const std::string& name);
void makeFolder(const std::string& folder, const std::string& name);
// Copies the file `from` (a full path) to `name` in the folder.
void copyFile(const std::string& from, const std::string& folder, const std::string& name);
// Every file below the folder, with its bytes, for "left as it was" checks.
std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder);

// A running patchconfig.exe and its dialog.
struct Program {
    PROCESS_INFORMATION process{};
    HWND dialog = nullptr;
};

// Starts patchconfig.exe with `folder` as its working directory and waits
// until its dialog is visible; fails the test after a timeout.
void start(Program& program, const std::string& folder);
// The same for another dialog program, given by its full path.
void startProgram(Program& program, const std::string& exe, const std::string& folder);
// The two halves of startProgram: the process started with CreateProcess's
// `flags`, and the wait for its dialog.
void launchProgram(Program& program, const std::string& exe, const std::string& folder,
                   DWORD flags);
void waitForDialog(Program& program, const std::string& exe);
// Waits for the process to end; its exit code, or -1 after the timeout (the
// process is then killed).
int waitForExit(Program& program, DWORD timeoutMs = 10000);
// Kills the process if it still runs and closes the handles.
void stop(Program& program);

HWND control(const Program& program, int id);
// Text (by WM_GETTEXT, which crosses processes) and class of any window.
std::string windowText(HWND window);
std::string className(HWND window);
// The dialog's child windows in Z order, topmost first.
std::vector<HWND> childWindows(const Program& program);
std::string text(const Program& program, int id);
void setText(const Program& program, int id, const std::string& text);
bool isChecked(const Program& program, int id);
bool isEnabled(const Program& program, int id);
void click(const Program& program, int id);  // BM_CLICK on a check box
// Sends the Apply command and returns once the dialog has handled it.
void apply(const Program& program);
// Posts the Exit command (a command that closes the dialog must be posted).
void exitDialog(const Program& program);

std::vector<std::string> statusLines(const Program& program);
std::vector<std::string> listEntries(const Program& program, int id);  // combo box
int selectedEntry(const Program& program, int id);
uint32_t entryData(const Program& program, int id, int index);
void selectEntry(const Program& program, int id, int index);

// The tooltip control that the dialog owns (null when there is none) and
// its tools in the order of registration, read through memory allocated in
// the program's process.
HWND tooltipWindow(const Program& program);
struct Tool {
    UINT flags = 0;
    HWND window = nullptr;  // the window the tool belongs to
    UINT_PTR id = 0;        // with TTF_IDISHWND: the control's window
    std::string text;
};
std::vector<Tool> tools(const Program& program);

// A test with a fresh, empty game folder of its own, removed afterwards,
// and a program that is stopped if the test left it running.
class GameFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string folder;
    Program program;
};

}  // namespace harness
