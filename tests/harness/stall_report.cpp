// stall_report.cpp: the report of stall_report.h.  The backtraces come from
// winedbg, run with its commands on standard input and its output on the
// test's: it attaches to the program, prints the prefix's processes and a
// backtrace of each of the program's threads, and detaches, so that the
// program goes on (or is stopped by the test) as before.
#include "stall_report.h"

#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

namespace harness {

namespace {

const DWORD kDebuggerTimeoutMs = 60000;

std::vector<DWORD> threadsOf(DWORD processId) {
    std::vector<DWORD> threads;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return threads;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == processId) threads.push_back(entry.th32ThreadID);
    CloseHandle(snapshot);
    return threads;
}

BOOL CALLBACK printWindow(HWND window, LPARAM processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId)) {
        char name[64] = {}, title[128] = {};
        GetClassNameA(window, name, sizeof name);
        GetWindowTextA(window, title, sizeof title);
        std::printf("  window %p, class %s, \"%s\", %s\n", static_cast<void*>(window), name, title,
                    IsWindowVisible(window) ? "visible" : "hidden");
    }
    return TRUE;
}

double milliseconds(const FILETIME& time) {
    ULARGE_INTEGER value{};
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 10000.0;
}

void printProcessState(HANDLE process) {
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    FILETIME created{}, ended{}, kernel{}, user{};
    if (GetProcessTimes(process, &created, &ended, &kernel, &user))
        std::printf("  %s; processor time %.0f ms in the program, %.0f ms in the system\n",
                    code == STILL_ACTIVE ? "running" : "ended", milliseconds(user),
                    milliseconds(kernel));
}

// winedbg with `commands` on its standard input, its output on this
// process's standard output.
void runDebugger(const std::string& commands) {
    char path[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, path);
    std::string file = std::string(path) + "stall-" + std::to_string(GetCurrentProcessId()) + "-" +
                       std::to_string(GetTickCount()) + ".txt";
    HANDLE written = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD count = 0;
    if (written != INVALID_HANDLE_VALUE) {
        WriteFile(written, commands.data(), static_cast<DWORD>(commands.size()), &count, nullptr);
        CloseHandle(written);
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE input = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherited,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::fflush(stdout);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION debugger{};
    char commandLine[] = "winedbg";
    if (input != INVALID_HANDLE_VALUE &&
        CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                       &debugger)) {
        if (WaitForSingleObject(debugger.hProcess, kDebuggerTimeoutMs) != WAIT_OBJECT_0) {
            std::printf("  the debugger did not finish within %lu ms\n", kDebuggerTimeoutMs);
            TerminateProcess(debugger.hProcess, 1);
        }
        CloseHandle(debugger.hThread);
        CloseHandle(debugger.hProcess);
    } else {
        std::printf("  no debugger (error %lu)\n", GetLastError());
    }
    if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    DeleteFileA(file.c_str());
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

void reportStall(HANDLE process, DWORD processId, const char* why) {
    std::printf("---- the harness gave up: %s\nprocess %04lx:\n", why, processId);
    printProcessState(process);
    EnumWindows(printWindow, static_cast<LPARAM>(processId));
    std::vector<DWORD> threads = threadsOf(processId);
    char line[64];
    std::string commands = "info process\n";
    std::snprintf(line, sizeof line, "attach 0x%lx\n", processId);
    commands += line;
    for (DWORD thread : threads) {
        std::printf("  thread %04lx\n", thread);
        std::snprintf(line, sizeof line, "bt 0x%lx\n", thread);
        commands += line;
    }
    commands += "detach\nquit\n";
    std::printf("the debugger's view (winedbg):\n");
    runDebugger(commands);
    std::printf("---- end of the report\n");
    std::fflush(stdout);
}

}  // namespace harness
