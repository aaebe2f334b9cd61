// startup.cpp: times the start of two dialog programs under the same
// conditions, alternating between them: from CreateProcess until the
// program's dialog is visible.  Prints the median of each and their ratio.
//   startup RUNS FOLDER PROGRAM FLOOR
// Each program runs with FOLDER as its working directory and is closed with
// the Exit command after each run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialog_window.h"

namespace {

// Milliseconds from the start of the program to its visible dialog, or a
// negative number when it did not show one within 30 s.
double timeOneStart(const std::string& program, const std::string& folder) {
    LARGE_INTEGER frequency, begin, now;
    QueryPerformanceFrequency(&frequency);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string commandLine = "\"" + program + "\"";
    QueryPerformanceCounter(&begin);
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
        std::fprintf(stderr, "cannot start %s (error %lu)\n", program.c_str(), GetLastError());
        return -1;
    }
    HWND found = nullptr;
    double elapsed = -1;
    for (;;) {
        found = findVisibleDialog(process.dwProcessId);
        QueryPerformanceCounter(&now);
        double ms = 1000.0 * double(now.QuadPart - begin.QuadPart) / double(frequency.QuadPart);
        if (found) {
            elapsed = ms;
            break;
        }
        if (ms > 30000 || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) break;
        Sleep(1);
    }
    if (found) PostMessageA(found, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return elapsed;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: startup RUNS FOLDER PROGRAM FLOOR\n");
        return 2;
    }
    int runs = std::max(1, std::atoi(argv[1]));
    std::string folder = argv[2], programs[2] = {argv[3], argv[4]};
    std::vector<double> times[2];
    // One unmeasured start of each, so that neither pays for a cold cache.
    timeOneStart(programs[0], folder);
    timeOneStart(programs[1], folder);
    for (int run = 0; run < runs; ++run) {
        for (int k = 0; k < 2; ++k) {
            int which = (run + k) % 2;  // alternate which one goes first
            double ms = timeOneStart(programs[which], folder);
            if (ms < 0) {
                std::fprintf(stderr, "%s showed no dialog\n", programs[which].c_str());
                return 1;
            }
            times[which].push_back(ms);
        }
    }
    double a = median(times[0]), b = median(times[1]);
    std::printf("startup, %d runs each, time from process start to visible dialog\n", runs);
    std::printf("  %-16s median %8.1f ms\n", baseName(programs[0]).c_str(), a);
    std::printf("  %-16s median %8.1f ms\n", baseName(programs[1]).c_str(), b);
    std::printf("  ratio %.3f (goal <= 1.15)\n", a / b);
    return 0;
}
