// steps.cpp: the timing half of patchconfig_steps.exe, the benchmark build
// of patchconfig.exe.  That build is the program's own objects; the linker
// (--wrap, bench/floor/CMakeLists.txt) puts the functions below in front of
// the steps of the start-up, and each times its step and calls the real
// one.  At the dialog's first paint the figures go to the file that the
// environment variable TARVOLE_STEPS names, one "step<TAB>milliseconds"
// line each, for startup.exe to take the medians of.  patchconfig.exe is
// linked without any of this.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The steps in the order of the start-up.  A step whose function was not
// reached (no longer called) is written as "-", and startup.exe fails on
// it; a function renamed or given other parameters fails the link, as the
// real one below is then missing.
enum Step {
    kLoader,
    kToFirstMessage,
    kControls,
    kWorkerWait,
    kGameFolder,
    kCustomResolution,
    kSettingsFile,
    kResolutionList,
    kDisplayModes,
    kEntries,
    kOtherControls,
    kTooltips,
    kIconsAndMenu,
    kToFirstPaint,
    kTotal,
    kStepCount
};

const char* const kStepNames[kStepCount] = {
    "process start to WinMain (loader, imports)",
    "WinMain to the dialog's first message",
    "the template's controls created",
    "waited for the start-up worker",
    "game folder check",
    "custom resolution line read",
    "patch.cfg read",
    "resolution list",
    "  of it: display modes (given or read)",
    "  of it: entries inserted",
    "the other controls filled",
    "tooltips",
    "icons and window menu",
    "WM_INITDIALOG to the dialog's first paint",
    "process start to the dialog's first paint",
};

double stepMs[kStepCount];
bool stepReached[kStepCount];
// Steps that the start-up worker ran, beside the dialog's thread: they are
// named so, and are no part of the dialog's steps around them.
bool stepInWorker[kStepCount];
DWORD dialogThread = 0;

LARGE_INTEGER frequency;
// Counter readings at the points between the steps.
LARGE_INTEGER atWinMain, atFirstMessage, atInitDialog, atInitDone, atFirstPaint;
bool firstMessageSeen = false;
bool initDialogSeen = false;
bool firstPaintSeen = false;

LARGE_INTEGER now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter;
}

double msBetween(LARGE_INTEGER from, LARGE_INTEGER to) {
    return 1000.0 * static_cast<double>(to.QuadPart - from.QuadPart) /
           static_cast<double>(frequency.QuadPart);
}

void record(Step step, double ms) {
    stepMs[step] += ms;
    stepReached[step] = true;
    if (GetCurrentThreadId() != dialogThread) stepInWorker[step] = true;
}

// The part of `step` that ran on the dialog's thread.
double onDialogThread(Step step) { return stepInWorker[step] ? 0 : stepMs[step]; }

// A 100 ns count of the system clock, as precise as it can be read.
uint64_t fileTimeNow() {
    using PreciseTime = void(WINAPI*)(FILETIME*);
    FARPROC precise =
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime");
    FILETIME time{};
    if (precise != nullptr)
        reinterpret_cast<PreciseTime>(reinterpret_cast<void*>(precise))(&time);
    else
        GetSystemTimeAsFileTime(&time);
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// From the creation of the process, as the system noted it, to now.
double msSinceProcessStart() {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    uint64_t start = (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    return static_cast<double>(fileTimeNow() - start) / 10000.0;
}

void writeReport() {
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("TARVOLE_STEPS", path, MAX_PATH);
    FILE* out = length > 0 && length < MAX_PATH ? std::fopen(path, "w") : nullptr;
    if (out != nullptr) {
        for (int step = 0; step < kStepCount; ++step) {
            const char* where = stepInWorker[step] ? " (in the worker)" : "";
            if (stepReached[step])
                std::fprintf(out, "%s%s\t%.3f\n", kStepNames[step], where, stepMs[step]);
            else
                std::fprintf(out, "%s\t-\n", kStepNames[step]);
        }
        std::fclose(out);
    }
}

// The steps of WM_INITDIALOG that are not functions of their own follow
// from the others.
void finishSteps() {
    double initDialog = msBetween(atInitDialog, atInitDone);
    double configuration = stepMs[kOtherControls];  // the whole of initConfiguration so far
    stepMs[kOtherControls] = configuration - onDialogThread(kGameFolder) -
                             onDialogThread(kCustomResolution) - onDialogThread(kSettingsFile) -
                             stepMs[kResolutionList];
    record(kIconsAndMenu, initDialog - stepMs[kWorkerWait] - configuration - stepMs[kTooltips]);
    record(kToFirstPaint, msBetween(atInitDone, atFirstPaint));
    record(kTotal, stepMs[kLoader] + msBetween(atWinMain, atFirstPaint));
}

}  // namespace

// The real functions, as the linker names them under --wrap.
extern "C" int WINAPI __real_WinMain(HINSTANCE, HINSTANCE, LPSTR, int);
INT_PTR CALLBACK realConfigDialogProc(HWND, UINT, WPARAM,
                                      LPARAM) __asm__("___real__Z16ConfigDialogProcP6HWND__jjl@16");
enum class ConfigurationReads;
void realInitConfiguration(void*, ConfigurationReads) __asm__(
    "___real__Z17initConfigurationPv18ConfigurationReads");
void realCheckGameFolder() __asm__("___real__Z15checkGameFolderv");
void realDetectCustomResolution() __asm__("___real__Z22detectCustomResolutionv");
void realLoadSettings() __asm__("___real__Z12loadSettingsv");
void realFillResolutionList() __asm__("___real__Z18fillResolutionListv");
bool realReadDisplayMode(int, int32_t*, int32_t*) __asm__("___real__Z15readDisplayModeiPiS_");
bool realInsertListEntry(int, const char*) __asm__("___real__Z15insertListEntryiPKc");
void realCreateTooltips() __asm__("___real__Z14createTooltipsv");
ConfigurationReads realFinishStartupWork(HWND) __asm__("___real__Z17finishStartupWorkP6HWND__");

INT_PTR CALLBACK timedConfigDialogProc(HWND, UINT, WPARAM, LPARAM) __asm__(
    "___wrap__Z16ConfigDialogProcP6HWND__jjl@16");
void timedInitConfiguration(void*, ConfigurationReads) __asm__(
    "___wrap__Z17initConfigurationPv18ConfigurationReads");
void timedCheckGameFolder() __asm__("___wrap__Z15checkGameFolderv");
void timedDetectCustomResolution() __asm__("___wrap__Z22detectCustomResolutionv");
void timedLoadSettings() __asm__("___wrap__Z12loadSettingsv");
void timedFillResolutionList() __asm__("___wrap__Z18fillResolutionListv");
bool timedReadDisplayMode(int, int32_t*, int32_t*) __asm__("___wrap__Z15readDisplayModeiPiS_");
bool timedInsertListEntry(int, const char*) __asm__("___wrap__Z15insertListEntryiPKc");
void timedCreateTooltips() __asm__("___wrap__Z14createTooltipsv");
ConfigurationReads timedFinishStartupWork(HWND) __asm__("___wrap__Z17finishStartupWorkP6HWND__");

extern "C" int WINAPI __wrap_WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
    QueryPerformanceFrequency(&frequency);
    dialogThread = GetCurrentThreadId();
    atWinMain = now();
    record(kLoader, msSinceProcessStart());
    return __real_WinMain(instance, previous, line, show);
}

INT_PTR CALLBACK timedConfigDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LARGE_INTEGER at = now();
    if (!firstMessageSeen) {
        firstMessageSeen = true;
        atFirstMessage = at;
        record(kToFirstMessage, msBetween(atWinMain, at));
    }
    if (message == WM_INITDIALOG && !initDialogSeen) {
        initDialogSeen = true;
        atInitDialog = at;
        record(kControls, msBetween(atFirstMessage, at));
    }
    if (message == WM_PAINT && !firstPaintSeen && initDialogSeen) {
        firstPaintSeen = true;
        atFirstPaint = at;
        finishSteps();
        writeReport();
    }
    INT_PTR result = realConfigDialogProc(dialog, message, wParam, lParam);
    if (message == WM_INITDIALOG) atInitDone = now();
    return result;
}

// Times one call of a step that takes and gives nothing.
void timeStep(Step step, void (*real)()) {
    LARGE_INTEGER begin = now();
    real();
    record(step, msBetween(begin, now()));
}

void timedInitConfiguration(void* dialog, ConfigurationReads reads) {
    LARGE_INTEGER begin = now();
    realInitConfiguration(dialog, reads);
    record(kOtherControls, msBetween(begin, now()));
}

void timedCheckGameFolder() { timeStep(kGameFolder, realCheckGameFolder); }

void timedDetectCustomResolution() { timeStep(kCustomResolution, realDetectCustomResolution); }

void timedLoadSettings() { timeStep(kSettingsFile, realLoadSettings); }

void timedFillResolutionList() { timeStep(kResolutionList, realFillResolutionList); }

bool timedReadDisplayMode(int index, int32_t* width, int32_t* height) {
    LARGE_INTEGER begin = now();
    bool found = realReadDisplayMode(index, width, height);
    record(kDisplayModes, msBetween(begin, now()));
    return found;
}

bool timedInsertListEntry(int position, const char* label) {
    LARGE_INTEGER begin = now();
    bool inserted = realInsertListEntry(position, label);
    record(kEntries, msBetween(begin, now()));
    return inserted;
}

void timedCreateTooltips() { timeStep(kTooltips, realCreateTooltips); }

ConfigurationReads timedFinishStartupWork(HWND dialog) {
    LARGE_INTEGER begin = now();
    ConfigurationReads reads = realFinishStartupWork(dialog);
    record(kWorkerWait, msBetween(begin, now()));
    return reads;
}
