// harness.cpp: runs patchconfig.exe in a game folder of the test's own and
// drives its dialog from the test process by window messages.  Everything
// that crosses into the program's process goes through messages that the
// system marshals (the UTF-16 text messages) or through memory allocated in
// the program's process (the tooltip records).
#include "harness.h"
// The common controls need the types of windows.h first.
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dialog_window.h"
#include "resource.h"
#include "stall_report.h"

namespace harness {

namespace {

// Generous: tests run side by side under Wine, whose first start of a
// process in a busy prefix can take seconds.
const DWORD kDialogTimeoutMs = 30000;

// Numbers the game folders that one test process makes.
LONG folderCounter = 0;

// Text and paths are UTF-8 in the harness and UTF-16 towards the system, so
// that a game folder may bear any name.
std::wstring wide(const std::string& text) {
    // UTF-16 needs no more units than UTF-8 has bytes, so the text's size plus the terminator is
    // room enough. With -1 as length the count n includes that terminator, which the resize drops:
    // the two bytes of "é" give n = 2 and a result of one unit. A failed conversion gives n = 0
    // and an empty string.
    std::wstring result(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, &result[0], int(result.size()));
    result.resize(n > 0 ? n - 1 : 0);
    return result;
}

std::string narrow(const std::wstring& text) {
    // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two
    // units, so three per unit plus the terminator suffices.
    std::string result(text.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &result[0], int(result.size()),
                                nullptr, nullptr);
    result.resize(n > 0 ? n - 1 : 0);
    return result;
}

// Cuts at the last separator of either kind: "C:\\a\\b.exe" gives "C:\\a", "C:\\a" gives "C:", and
// "C:" gives ".". The climb in builtFile relies on that last answer to come to an end.
std::string directoryOf(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// False for a directory as well as for a path whose attributes cannot be read.
bool isFile(const std::string& path) {
    DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Depth-first search for a file below `directory`, skipping what cannot hold
// a built program (CMake's object trees, the Wine prefix, GoogleTest).
std::string findBelow(const std::string& directory, const std::string& name, int depth) {
    // The directory itself is looked at before its children, so a depth of 0 still checks this one
    // level and a depth of 4 reaches four levels further down.
    if (isFile(directory + "\\" + name)) return directory + "\\" + name;
    if (depth == 0) return "";
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
    std::string found;
    if (find == INVALID_HANDLE_VALUE) return found;
    do {
        std::string child = narrow(entry.cFileName);
        // Descending into "." or ".." would search the same or the parent directory again until
        // the depth ran out.
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || child == "." || child == ".." ||
            child == "CMakeFiles" || child == "wineprefix" || child == "googletest" ||
            child == "Testing")
            continue;
        // A hit ends the loop through found.empty() instead of a return, so that the search handle
        // is still closed on the way out.
        found = findBelow(directory + "\\" + child, name, depth - 1);
    } while (found.empty() && FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

namespace {

// Every item of a list box or of a combo box's list, read with the UTF-16
// messages (count, length of an item, text of an item), which Wine carries
// across processes.
std::vector<std::string> itemTexts(HWND list, UINT countMessage, UINT lengthMessage,
                                   UINT textMessage) {
    std::vector<std::string> items;
    LRESULT count = SendMessageW(list, countMessage, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // The length excludes the terminator, hence one unit more in the buffer. An error answer
        // is negative and is clamped to 0, which leaves an empty string in the item's place and
        // keeps the later indexes in step with the control's.
        LRESULT length = SendMessageW(list, lengthMessage, i, 0);
        std::wstring item(size_t(std::max<LRESULT>(length, 0)) + 1, L'\0');
        LRESULT got = SendMessageW(list, textMessage, i, reinterpret_cast<LPARAM>(&item[0]));
        item.resize(size_t(std::max<LRESULT>(got, 0)));
        items.push_back(narrow(item));
    }
    return items;
}

}  // namespace

// Appends what lies below root\relative, with paths relative to root. A directory gets an entry of
// its own, with a trailing backslash and no bytes, so that an empty folder or one that appears or
// vanishes shows in a comparison too.
void snapshotInto(const std::string& root, const std::string& relative,
                  std::vector<std::pair<std::string, std::string>>& files) {
    std::string directory = relative.empty() ? root : root + "\\" + relative;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = narrow(entry.cFileName);
        if (name == "." || name == "..") continue;
        std::string path = relative.empty() ? name : relative + "\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            files.emplace_back(path + "\\", "");
            snapshotInto(root, path, files);
        } else {
            files.emplace_back(path, readFile(root, path));
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
}

// Deletes depth first, because RemoveDirectoryW takes only an empty directory. Attributes are
// reset beforehand since a read-only file refuses deletion. Failures are passed over, so whatever
// is still in use stays behind.
void removeTree(const std::string& directory) {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(wide(directory + "\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::string name = narrow(entry.cFileName);
            if (name == "." || name == "..") continue;
            std::string path = directory + "\\" + name;
            SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(path);
            else
                DeleteFileW(wide(path).c_str());
        } while (FindNextFileW(find, &entry));
        // The search handle keeps the directory open, so it has to be closed before the directory
        // is removed.
        FindClose(find);
    }
    SetFileAttributesW(wide(directory).c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(wide(directory).c_str());
}

struct TooltipSearch {
    HWND owner;
    HWND found;
};

// The tooltip is a top-level window owned by the dialog, not a child of it, so the match goes by
// owner and class. Returning FALSE ends the enumeration at the first match.
BOOL CALLBACK matchTooltip(HWND window, LPARAM lParam) {
    TooltipSearch* search = reinterpret_cast<TooltipSearch*>(lParam);
    if (GetWindow(window, GW_OWNER) == search->owner &&
        _stricmp(className(window).c_str(), TOOLTIPS_CLASSA) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

// Looks beside the test program first, then through the build tree. When nothing is found the path
// beside the test program is returned all the same, so the result is no proof that the file
// exists; start checks that and names the path in its message.
std::string builtFile(const std::string& name) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::string here = directoryOf(narrow(self));
    if (isFile(here + "\\" + name)) return here + "\\" + name;
    // The top of the build tree is the nearest directory above that holds
    // CMakeCache.txt; patchconfig.exe lies there, the other programs below.
    std::string top = here;
    while (!isFile(top + "\\CMakeCache.txt")) {
        std::string up = directoryOf(top);
        // At a drive's root the climb goes from "C:" to ".", which ends it here.
        if (up == top || up.empty() || up == ".") return here + "\\" + name;
        top = up;
    }
    std::string found = findBelow(top, name, 4);
    return found.empty() ? here + "\\" + name : found;
}

std::string patchconfigPath() {
    const char* chosen = std::getenv("TARVOLE_PATCHCONFIG");
    // An environment variable that is set but empty counts as not set.
    if (!chosen || !*chosen) return builtFile("patchconfig.exe");
    std::string path = chosen;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

void writeFile(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string path = folder + "\\" + name;
    // CREATE_ALWAYS is refused on an existing read-only, hidden or system file, so those
    // attributes go first. For a new file this call fails without consequence.
    SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot write " << path;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
    // Closed before the assertion, because a failing ASSERT_TRUE returns from the function at
    // once.
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << "cannot write " << path;
}

std::string readFile(const std::string& folder, const std::string& name) {
    std::string path = folder + "\\" + name;
    // Sharing for writing lets a test read a file that the program still holds open for writing,
    // provided the program shares it for reading.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes;
    // A file that cannot be opened reads as empty, just like one of no bytes; fileExists tells a
    // missing file apart.
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD got = 0;
    // At the end of the file ReadFile succeeds with 0 bytes, so both the result and the count are
    // tested.
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

bool fileExists(const std::string& folder, const std::string& name) {
    return isFile(folder + "\\" + name);
}

void makeFolder(const std::string& folder, const std::string& name) {
    // Every level of `name` in turn, so "a\\b" works on an empty folder.
    size_t start = 0;
    for (;;) {
        size_t slash = name.find_first_of("\\/", start);
        // The part runs from the beginning of the name, not from start: "a\\b" creates "a" in the
        // first round and "a\\b" in the second. A level that exists already makes CreateDirectoryW
        // fail, which is ignored.
        std::string part = name.substr(0, slash);
        CreateDirectoryW(wide(folder + "\\" + part).c_str(), nullptr);
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::string& folder) {
    std::vector<std::pair<std::string, std::string>> files;
    snapshotInto(folder, "", files);
    // Directory listings come in an order that depends on the file system; sorted, two snapshots
    // can be compared directly.
    std::sort(files.begin(), files.end());
    return files;
}

void start(Program& program, const std::string& folder) {
    std::string exe = patchconfigPath();
    ASSERT_TRUE(isFile(exe)) << "not built: " << exe;
    startProgram(program, exe, folder);
}

void startProgram(Program& program, const std::string& exe, const std::string& folder) {
    launchProgram(program, exe, folder, 0);
    // A failed assertion in launchProgram leaves only that function, so the process handle tells
    // whether there is a program to wait for.
    if (program.process.hProcess) waitForDialog(program, exe);
}

void launchProgram(Program& program, const std::string& exe, const std::string& folder,
                   DWORD flags) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // The quotes keep a path with blanks in one piece. The string is a variable because
    // CreateProcessW may write into its command line buffer, which a literal would not allow.
    std::wstring commandLine = L"\"" + wide(exe) + L"\"";
    ASSERT_TRUE(CreateProcessW(wide(exe).c_str(), &commandLine[0], nullptr, nullptr, FALSE, flags,
                               nullptr, wide(folder).c_str(), &startup, &program.process))
        << "cannot start " << exe << " (error " << GetLastError() << ")";
}

void waitForDialog(Program& program, const std::string& exe) {
    DWORD begin = GetTickCount();
    HWND found = nullptr;
    for (;;) {
        found = findVisibleDialog(program.process.dwProcessId);
        if (found) break;
        if (WaitForSingleObject(program.process.hProcess, 0) == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(program.process.hProcess, &code);
            FAIL() << exe << " ended with exit code " << code << " before showing its dialog";
        }
        if (GetTickCount() - begin > kDialogTimeoutMs) {
            reportStall(program.process.hProcess, program.process.dwProcessId,
                        "no dialog shown in time");
            FAIL() << exe << " showed no dialog within " << kDialogTimeoutMs
                   << " ms (the report above says where it was)";
        }
        Sleep(10);
    }
    program.dialog = found;
    // Under Wine the dialog is activated a moment after it is shown, and the
    // activation sets the focus again: wait for it, so that nothing the test
    // does to the focus is undone.
    for (DWORD waited = 0; waited < 5000; waited += 10) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (GetGUIThreadInfo(program.process.dwThreadId, &info) &&
            info.hwndActive == program.dialog && info.hwndFocus)
            break;
        Sleep(10);
    }
    // The dialog is visible; wait until its thread has finished WM_INITDIALOG
    // and is idle in the modal loop, so that every status line is there.
    WaitForInputIdle(program.process.hProcess, kDialogTimeoutMs);
    SendMessageTimeoutW(program.dialog, WM_NULL, 0, 0, SMTO_NORMAL, kDialogTimeoutMs, nullptr);
}

void copyFile(const std::string& from, const std::string& folder, const std::string& name) {
    std::string to = folder + "\\" + name;
    // The last argument FALSE lets the copy replace an existing file.
    ASSERT_TRUE(CopyFileW(wide(from).c_str(), wide(to).c_str(), FALSE))
        << "cannot copy " << from << " to " << to;
}

// Gives -1 when there is no process or when it had to be killed after the timeout. The handles
// stay open in either case; stop closes them.
int waitForExit(Program& program, DWORD timeoutMs) {
    if (!program.process.hProcess) return -1;
    if (WaitForSingleObject(program.process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(program.process.hProcess, 1);
        WaitForSingleObject(program.process.hProcess, 5000);
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(program.process.hProcess, &code);
    return int(code);
}

void stop(Program& program) {
    if (program.process.hProcess) {
        if (WaitForSingleObject(program.process.hProcess, 0) != WAIT_OBJECT_0) {
            TerminateProcess(program.process.hProcess, 1);
            // Termination is only begun by the call above. Waiting for the end ensures that the
            // program's files and its current directory are released before TearDown removes the
            // folder.
            WaitForSingleObject(program.process.hProcess, 5000);
        }
        CloseHandle(program.process.hProcess);
    }
    if (program.process.hThread) CloseHandle(program.process.hThread);
    // Cleared so that a second stop finds nothing to close and the structure can serve for another
    // start.
    program.process = PROCESS_INFORMATION{};
    program.dialog = nullptr;
}

HWND control(const Program& program, int id) { return GetDlgItem(program.dialog, id); }

std::string windowText(HWND window) {
    // WM_GETTEXT, not GetWindowText: only the message reaches the text of a
    // control in another process.
    LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring buffer(size_t(length) + 1, L'\0');
    LRESULT got = SendMessageW(window, WM_GETTEXT, WPARAM(buffer.size()),
                               reinterpret_cast<LPARAM>(&buffer[0]));
    buffer.resize(size_t(got));
    return narrow(buffer);
}

std::string className(HWND window) {
    wchar_t name[256] = {};
    GetClassNameW(window, name, 256);
    return narrow(name);
}

std::string text(const Program& program, int id) { return windowText(control(program, id)); }

void setText(const Program& program, int id, const std::string& text) {
    std::wstring value = wide(text);
    SendMessageW(control(program, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
}

bool isChecked(const Program& program, int id) {
    // A box in the indeterminate state counts as not checked.
    return SendMessageW(control(program, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

bool isEnabled(const Program& program, int id) {
    return IsWindowEnabled(control(program, id)) != FALSE;
}

void click(const Program& program, int id) { SendMessageW(control(program, id), BM_CLICK, 0, 0); }

void apply(const Program& program) {
    // Sends the dialog the notification a click on the button would cause, whether or not the
    // button is enabled. SendMessageW returns after the dialog has handled it, so the outcome can
    // be read straight away.
    SendMessageW(program.dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control(program, IDC_APPLY)));
}

void exitDialog(const Program& program) {
    // Posted, not sent, so the test does not wait inside the closing dialog; waitForExit can then
    // watch the process end.
    PostMessageW(program.dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                 reinterpret_cast<LPARAM>(control(program, IDCANCEL)));
}

std::vector<std::string> statusLines(const Program& program) {
    return itemTexts(control(program, IDC_STATUS), LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT);
}

std::vector<std::string> listEntries(const Program& program, int id) {
    return itemTexts(control(program, id), CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT);
}

int selectedEntry(const Program& program, int id) {
    // CB_ERR, which is -1, when no entry is selected.
    return int(SendMessageW(control(program, id), CB_GETCURSEL, 0, 0));
}

uint32_t entryData(const Program& program, int id, int index) {
    return uint32_t(SendMessageW(control(program, id), CB_GETITEMDATA, index, 0));
}

void selectEntry(const Program& program, int id, int index) {
    // CB_SETCURSEL does not notify the dialog with CBN_SELCHANGE, so code that reacts to a user's
    // choice does not run. An index of -1 clears the selection.
    SendMessageW(control(program, id), CB_SETCURSEL, index, 0);
}

std::vector<HWND> childWindows(const Program& program) {
    std::vector<HWND> children;
    // Walks the direct children from the top of the Z order down.
    for (HWND child = GetWindow(program.dialog, GW_CHILD); child;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

HWND tooltipWindow(const Program& program) {
    TooltipSearch search{program.dialog, nullptr};
    EnumThreadWindows(program.process.dwThreadId, matchTooltip, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::vector<Tool> tools(const Program& program) {
    std::vector<Tool> result;
    HWND tooltip = tooltipWindow(program);
    if (!tooltip) return result;
    // TTM_ENUMTOOLS carries a pointer, so its record and the text buffer must
    // live in the program's own memory.  The UTF-16 message: the 8-bit one
    // cuts the text to 80 characters.
    const SIZE_T textChars = 1024;
    // One block holds the record, with the text buffer directly behind it.
    const SIZE_T size = sizeof(TOOLINFOW) + textChars * sizeof(wchar_t);
    HANDLE process = program.process.hProcess;
    char* remote =
        static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (!remote) return result;
    wchar_t* remoteText = reinterpret_cast<wchar_t*>(remote + sizeof(TOOLINFOW));
    LRESULT count = SendMessageW(tooltip, TTM_GETTOOLCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        TOOLINFOW info{};
        info.cbSize = sizeof info;
        // An address in the program's process, valid there and not here. Pointer and record layout
        // must match on both sides, so the test and the program have to be of the same bitness.
        info.lpszText = remoteText;
        std::wstring text(textChars, L'\0');
        SIZE_T moved = 0;
        WriteProcessMemory(process, remote, &info, sizeof info, &moved);
        // Zeroes the text buffer in the program, so that nothing of the previous tool's text
        // remains behind a shorter one.
        WriteProcessMemory(process, remoteText, &text[0], textChars * sizeof(wchar_t), &moved);
        Tool tool{};
        if (SendMessageW(tooltip, TTM_ENUMTOOLSW, i, reinterpret_cast<LPARAM>(remote))) {
            ReadProcessMemory(process, remote, &info, sizeof info, &moved);
            // One unit less than the buffer holds is read, so the last one stays zero and wcslen
            // ends inside the string even for a text of full length.
            ReadProcessMemory(process, remoteText, &text[0], (textChars - 1) * sizeof(wchar_t),
                              &moved);
            text.resize(wcslen(text.c_str()));
            tool.flags = info.uFlags;
            tool.window = info.hwnd;
            tool.id = info.uId;
            tool.text = narrow(text);
        }
        // A tool that the tooltip does not report is added blank, which keeps the result's indexes
        // equal to the tooltip's.
        result.push_back(tool);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return result;
}

void GameFolderTest::SetUp() {
    // A unique name: tests of several processes share the prefix's Temp.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string base = narrow(temp);
    if (!base.empty() && base.back() == '\\') base.pop_back();
    for (int attempt = 0; folder.empty() && attempt < 100; ++attempt) {
        std::string candidate = base + "\\tarvole-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(InterlockedIncrement(&folderCounter)) + "-" +
                                std::to_string(GetTickCount());
        // CreateDirectoryW fails on an existing name, so creating the folder also claims it
        // against other processes. A new attempt differs at least in the counter, and the folder
        // name stays empty until one succeeds.
        if (CreateDirectoryW(wide(candidate).c_str(), nullptr)) folder = candidate;
    }
    ASSERT_FALSE(folder.empty()) << "cannot make a game folder under " << base;
}

void GameFolderTest::TearDown() {
    // The program goes first, since a running process keeps its current directory, the game
    // folder, from being removed.
    stop(program);
    // GoogleTest runs TearDown even after a failed SetUp. With an empty name removeTree would
    // start at the root of the current drive.
    if (!folder.empty()) removeTree(folder);
}

}  // namespace harness
