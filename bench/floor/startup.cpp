// startup.cpp: times the start of dialog programs under the same
// conditions, all of them in turn in every round: from CreateProcess until
// the program's dialog is visible.  Prints the median of each and the ratio
// of the first program's median to each of the others (its floors).  With
// --steps, it then starts the benchmark build of the program (or several,
// such as the builds of two commits, in turn) RUNS times more and prints
// the median of each step that the build timed from inside
// (bench/floor/steps.cpp).  A step that the first of them never reached
// fails the run; the others, such as older builds, may lack steps.
//   startup RUNS FOLDER PROGRAM FLOOR... [--steps STEPS_PROGRAM...]
// Each program runs with FOLDER as its working directory and is closed with
// the Exit command after each run.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_window.h"

namespace {

// Milliseconds from the start of the program to its visible dialog, or a
// negative number when it did not show one within 30 s.  With `report`, the
// Exit command waits until that file exists (for at most 10 s): the
// benchmark build writes it at its first paint, which comes after the
// dialog is visible and would never come after a posted Exit.
double timeOneStart(const std::string& program, const std::string& folder,
                    const char* report = nullptr) {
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
    for (int waited = 0; found && report != nullptr && waited < 10000 &&
                         GetFileAttributesA(report) == INVALID_FILE_ATTRIBUTES;
         waited += 5)
        Sleep(5);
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

// One step of the benchmark build and its times, in the order the build
// wrote them; a step it did not reach has no times.
struct StepTimes {
    std::string name;
    std::vector<double> ms;
};

// Reads the lines "step<TAB>ms" (or "-") that one start of the benchmark
// build wrote; false when there are none.
bool readSteps(const std::string& path, std::vector<StepTimes>& steps) {
    FILE* in = std::fopen(path.c_str(), "r");
    bool any = false;
    char line[256];
    while (in != nullptr && std::fgets(line, sizeof line, in) != nullptr) {
        char* tab = std::strchr(line, '\t');
        if (tab == nullptr) continue;
        std::string name(line, tab);
        auto found = std::find_if(steps.begin(), steps.end(),
                                  [&](const StepTimes& step) { return step.name == name; });
        if (found == steps.end()) found = steps.insert(steps.end(), StepTimes{name, {}});
        if (tab[1] != '-') found->ms.push_back(std::atof(tab + 1));
        any = true;
    }
    if (in != nullptr) std::fclose(in);
    return any;
}

// The median of the step named `name`, or a negative number when the build
// never reached it.
double stepMedian(const std::vector<StepTimes>& steps, const std::string& name) {
    for (const StepTimes& step : steps)
        if (step.name == name && !step.ms.empty()) return median(step.ms);
    return -1;
}

// The steps of all builds, each once, in the order of the start-up: a step
// that only a later build has comes after the step that it follows there.
std::vector<std::string> stepNames(const std::vector<std::vector<StepTimes>>& steps) {
    std::vector<std::string> names;
    for (const std::vector<StepTimes>& build : steps) {
        size_t next = 0;
        for (const StepTimes& step : build) {
            auto found = std::find(names.begin(), names.end(), step.name);
            if (found == names.end()) found = names.insert(names.begin() + long(next), step.name);
            next = size_t(found - names.begin()) + 1;
        }
    }
    return names;
}

// Starts each benchmark build RUNS times, all of them in turn in every
// round as above, and prints each step's median, a column per build.
int timeSteps(int runs, const std::vector<std::string>& programs, const std::string& folder) {
    char directory[MAX_PATH], path[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    GetTempFileNameA(directory, "stp", 0, path);
    SetEnvironmentVariableA("TARVOLE_STEPS", path);
    size_t count = programs.size();
    std::vector<std::vector<StepTimes>> steps(count);
    for (const std::string& program : programs) {
        DeleteFileA(path);
        timeOneStart(program, folder, path);  // unmeasured, as above
    }
    int failed = 0;
    for (int run = 0; run < runs && failed == 0; ++run) {
        for (size_t k = 0; k < count && failed == 0; ++k) {
            size_t which = (size_t(run) + k) % count;
            DeleteFileA(path);
            if (timeOneStart(programs[which], folder, path) < 0 || !readSteps(path, steps[which])) {
                std::fprintf(stderr, "%s showed no dialog or timed no step\n",
                             programs[which].c_str());
                failed = 1;
            }
        }
    }
    DeleteFileA(path);
    if (failed == 0) {
        std::printf("start-up steps, timed from inside, median of %d starts, ms\n", runs);
        std::printf("  %-46s", "");
        for (const std::string& program : programs) std::printf(" %24s", baseName(program).c_str());
        std::printf("\n");
        for (const std::string& name : stepNames(steps)) {
            std::printf("  %-46s", name.c_str());
            for (size_t k = 0; k < count; ++k) {
                double ms = stepMedian(steps[k], name);
                if (ms < 0)
                    std::printf(" %24s", "not measured");
                else
                    std::printf(" %24.2f", ms);
            }
            std::printf("\n");
        }
        // The first build is this tree's: every one of its steps must be
        // reached, or the table would hide a step that the start-up lost.
        for (const StepTimes& step : steps[0]) {
            if (step.ms.empty()) {
                std::fprintf(stderr,
                             "%s never reached the step \"%s\": its function is no longer "
                             "called, or bench/floor/steps.cpp times another\n",
                             baseName(programs[0]).c_str(), step.name.c_str());
                failed = 1;
            }
        }
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> stepsPrograms;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--steps") == 0) {
            stepsPrograms.assign(argv + i + 1, argv + argc);
            argc = i;
        }
    }
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: startup RUNS FOLDER PROGRAM FLOOR... [--steps STEPS_PROGRAM...]\n");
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
    std::fflush(stdout);
    return stepsPrograms.empty() ? 0 : timeSteps(runs, stepsPrograms, folder);
}
