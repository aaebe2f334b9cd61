// call_hold.cpp: the debugger of call_hold.h.  A step's function gets a
// breakpoint (int3) in the program's copy of the library that implements
// it; at each hit the original byte goes back, and the thread is run on by
// one instruction with the trap flag before the breakpoint is set again
// (at the next step's function once a step is done).  After the last step the test detaches, and
// the program runs on as if nothing had happened.
#include "call_hold.h"

#include <psapi.h>

#include <cstring>

#include "same_file.h"
#include "stall_report.h"

namespace harness {

namespace {

const uint8_t kBreakpoint = 0xCC;
const DWORD kTrapFlag = 0x100;

// The address of kernel32's `function` in the program: the same offset in
// the library that implements it (kernelbase under Wine and on Windows 7
// and later), found among the program's modules by its name.
uint32_t addressInProgram(HANDLE process, const char* function) {
    FARPROC local = GetProcAddress(GetModuleHandleA("kernel32.dll"), function);
    HMODULE module = nullptr;
    char name[MAX_PATH] = {};
    if (local == nullptr ||
        !GetModuleHandleExA(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            reinterpret_cast<LPCSTR>(local), &module) ||
        GetModuleBaseNameA(GetCurrentProcess(), module, name, MAX_PATH) == 0)
        return 0;
    HMODULE modules[512];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return 0;
    for (DWORD i = 0; i < needed / sizeof modules[0] && i < 512; ++i) {
        char other[MAX_PATH] = {};
        if (GetModuleBaseNameA(process, modules[i], other, MAX_PATH) != 0 &&
            lstrcmpiA(other, name) == 0)
            return static_cast<uint32_t>(
                reinterpret_cast<uintptr_t>(modules[i]) +
                (reinterpret_cast<uintptr_t>(local) - reinterpret_cast<uintptr_t>(module)));
    }
    return 0;
}

bool writeByte(HANDLE process, uint32_t address, uint8_t byte) {
    void* at = reinterpret_cast<void*>(static_cast<uintptr_t>(address));
    return WriteProcessMemory(process, at, &byte, 1, nullptr) &&
           FlushInstructionCache(process, at, 1);
}

// The breakpoint of the step in hand: where it is and the byte it covers.
struct Breakpoint {
    HANDLE process = nullptr;
    uint32_t address = 0;
    uint8_t original = 0;
    bool set = false;
};

bool setBreakpoint(Breakpoint& point, uint32_t address) {
    point.address = address;
    point.set = address != 0 &&
                ReadProcessMemory(point.process, reinterpret_cast<void*>(uintptr_t{address}),
                                  &point.original, 1, nullptr) &&
                writeByte(point.process, address, kBreakpoint);
    return point.set;
}

void clearBreakpoint(Breakpoint& point) {
    if (point.set) writeByte(point.process, point.address, point.original);
    point.set = false;
}

// Runs the debug loop of a program this thread debugs until every step is
// done; `trigger` runs once the first breakpoint is set.
void runSteps(Program& program, const std::function<void()>& trigger,
              const std::vector<HeldCall>& steps, DWORD timeoutMs) {
    Breakpoint point;
    point.process = program.process.hProcess;
    size_t step = 0;
    int seen = 0;
    bool started = false;
    bool done = steps.empty();
    bool failed = false;
    DWORD steppingThread = 0;
    DWORD begin = GetTickCount();
    while (!done && !failed && GetTickCount() - begin < timeoutMs) {
        DEBUG_EVENT event{};
        if (!WaitForDebugEvent(&event, 100)) continue;
        DWORD status = DBG_CONTINUE;
        if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
            if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
            if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            failed = true;
            ADD_FAILURE() << "the program ended before step " << step + 1 << " ("
                          << steps[step].function << ")";
        } else if (event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT) {
            const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
            uint32_t at =
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
            if (record.ExceptionCode == EXCEPTION_BREAKPOINT && point.set && at == point.address) {
                clearBreakpoint(point);
                HANDLE thread =
                    OpenThread(THREAD_GET_CONTEXT | THREAD_SET_CONTEXT, FALSE, event.dwThreadId);
                CONTEXT context{};
                context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
                GetThreadContext(thread, &context);
                context.Eip = at;
                CallSite call;
                call.process = program.process.hProcess;
                call.thread = event.dwThreadId;
                ReadProcessMemory(call.process, reinterpret_cast<void*>(uintptr_t{context.Esp + 4}),
                                  call.arguments, sizeof call.arguments, nullptr);
                const HeldCall& held = steps[step];
                bool counts = !held.counts || held.counts(call);
                if (counts && ++seen == held.nth) {
                    if (held.atCall) held.atCall();
                    if (held.failsTaking >= 0) {
                        // Straight back to the caller, with FALSE.
                        uint32_t back = 0;
                        ReadProcessMemory(call.process,
                                          reinterpret_cast<void*>(uintptr_t{context.Esp}), &back,
                                          sizeof back, nullptr);
                        context.Eip = back;
                        context.Esp += 4 + 4 * static_cast<DWORD>(held.failsTaking);
                        context.Eax = FALSE;
                    }
                    ++step;
                    seen = 0;
                    done = step == steps.size();
                }
                uint32_t next = done ? 0 : addressInProgram(call.process, steps[step].function);
                if (!done) {
                    // Past this instruction first, so that the breakpoint set
                    // again does not stop this very call once more.
                    point.address = next;
                    context.EFlags |= kTrapFlag;
                    steppingThread = event.dwThreadId;
                }
                SetThreadContext(thread, &context);
                CloseHandle(thread);
            } else if (record.ExceptionCode == EXCEPTION_SINGLE_STEP &&
                       event.dwThreadId == steppingThread) {
                steppingThread = 0;
                setBreakpoint(point, point.address);
            } else if (record.ExceptionCode == EXCEPTION_BREAKPOINT && !started) {
                // The first breakpoint: the loader's, or the attaching thread's.
                started = true;
                if (!setBreakpoint(point,
                                   addressInProgram(program.process.hProcess, steps[0].function))) {
                    failed = true;
                    ADD_FAILURE() << "no breakpoint at " << steps[0].function;
                } else if (trigger) {
                    trigger();
                }
            } else if (record.ExceptionCode != EXCEPTION_BREAKPOINT) {
                status = DBG_EXCEPTION_NOT_HANDLED;
            }
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    bool late = !done && !failed;
    if (late)
        ADD_FAILURE() << "step " << step + 1 << " (" << steps[step].function << ", call "
                      << steps[step].nth << ") did not come within " << timeoutMs
                      << " ms (the report below says where the program was)";
    clearBreakpoint(point);
    DebugSetProcessKillOnExit(FALSE);
    DebugActiveProcessStop(program.process.dwProcessId);
    // Once detached, so that Wine's debugger can attach.
    if (late)
        reportStall(program.process.hProcess, program.process.dwProcessId, "a held call late");
}

}  // namespace

bool isHandleOfFile(const CallSite& call, int index, const std::string& path) {
    HANDLE mine = nullptr;
    HANDLE theirs = reinterpret_cast<HANDLE>(uintptr_t{call.arguments[index]});
    if (!DuplicateHandle(call.process, theirs, GetCurrentProcess(), &mine, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return false;
    bool same = isFileAt(mine, path.c_str());
    CloseHandle(mine);
    return same;
}

void holdAtCalls(Program& program, const std::function<void()>& trigger,
                 const std::vector<HeldCall>& steps, DWORD timeoutMs) {
    ASSERT_TRUE(DebugActiveProcess(program.process.dwProcessId))
        << "cannot debug the program (error " << GetLastError() << ")";
    runSteps(program, trigger, steps, timeoutMs);
}

void startHeld(Program& program, const std::string& folder, const std::vector<HeldCall>& steps,
               DWORD timeoutMs) {
    launchHeld(program, folder, steps, timeoutMs);
    if (program.process.hProcess) waitForDialog(program, patchconfigPath());
}

void launchHeld(Program& program, const std::string& folder, const std::vector<HeldCall>& steps,
                DWORD timeoutMs) {
    launchProgram(program, patchconfigPath(), folder, DEBUG_ONLY_THIS_PROCESS);
    if (program.process.hProcess) runSteps(program, nullptr, steps, timeoutMs);
}

}  // namespace harness
