// call_hold.h: holds a running program at a chosen call of a system
// function, as a debugger would, so that an end-to-end test can do what
// another process does at exactly that step of the program: take a lock,
// rename over a file, start a second copy; or make that call fail, as the
// system's would.  The program's own file is not changed; it stands still
// while the test acts, then goes on.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "harness.h"

namespace harness {

// A call at which the program stands: its process, the thread that makes
// it and the call's first four arguments as they lie on its stack.
struct CallSite {
    HANDLE process = nullptr;
    DWORD thread = 0;
    uint32_t arguments[4] = {};
};

// Whether argument `index` of the call is a handle of the file at `path`.
bool isHandleOfFile(const CallSite& call, int index, const std::string& path);

// A step: the program's nth call (from 1) of `function`, as kernel32
// exports it, among the calls that `counts` takes (every call when it is
// empty).  `atCall` runs while every thread of the program stands still,
// before that call is made.  With `failsTaking` of 0 or more, the call is
// then not made but returns FALSE, as a failing call does, taking that many
// arguments off the stack.
struct HeldCall {
    const char* function;
    int nth;
    std::function<bool(const CallSite&)> counts;
    std::function<void()> atCall;
    int failsTaking = -1;
};

// Attaches to the running program as its debugger, runs `trigger` (a
// message posted to it, say) and holds the program at each step in turn;
// then lets it go on.  Fails the test when a step's call does not come
// within `timeoutMs`.
void holdAtCalls(Program& program, const std::function<void()>& trigger,
                 const std::vector<HeldCall>& steps, DWORD timeoutMs = 20000);
// Starts patchconfig.exe in `folder` held at each step of its start, then
// waits for its dialog as start does.
void startHeld(Program& program, const std::string& folder, const std::vector<HeldCall>& steps,
               DWORD timeoutMs = 20000);
// The same without the wait for the dialog: returns once the last step is
// done and the program goes on.
void launchHeld(Program& program, const std::string& folder, const std::vector<HeldCall>& steps,
                DWORD timeoutMs = 20000);

}  // namespace harness
