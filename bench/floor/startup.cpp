// startup.cpp: times the start of dialog programs under the same
// conditions, all of them in turn in every round: from CreateProcess until
// the program's dialog is visible.  Prints the median of each and the ratio
// of the first program's median to each of the others (its floors).
//   startup RUNS FOLDER PROGRAM FLOOR...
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
    if (argc < 5) {
        std::fprintf(stderr, "usage: startup RUNS FOLDER PROGRAM FLOOR...\n");
        return 2;
    }
    int runs = std::max(1, std::atoi(argv[1]));
    std::string folder = argv[2];
    std::vector<std::string> programs(argv + 3, argv + argc);
    size_t count = programs.size();
    std::vector<std::vector<double>> times(count);
    // One unmeasured start of each, so that none pays for a cold cache.
    for (const std::string& program : programs) timeOneStart(program, folder);
    for (int run = 0; run < runs; ++run) {
        for (size_t k = 0; k < count; ++k) {
            size_t which = (size_t(run) + k) % count;  // rotate which one goes first
            double ms = timeOneStart(programs[which], folder);
            if (ms < 0) {
                std::fprintf(stderr, "%s showed no dialog\n", programs[which].c_str());
                return 1;
            }
            times[which].push_back(ms);
        }
    }
    std::printf("startup, %d runs each, time from process start to visible dialog\n", runs);
    std::vector<double> medians;
    for (size_t k = 0; k < count; ++k) {
        medians.push_back(median(times[k]));
        std::printf("  %-20s median %8.1f ms\n", baseName(programs[k]).c_str(), medians[k]);
    }
    for (size_t k = 1; k < count; ++k)
        std::printf("  ratio to %-20s %.3f\n", baseName(programs[k]).c_str(),
                    medians[0] / medians[k]);
    return 0;
}
