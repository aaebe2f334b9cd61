// dialog_support.h: what the dialog tests share beyond the harness: a game
// folder laid out as a player's, dialog units in pixels, keys and focus.
#pragma once

#include <windows.h>

#include <string>

#include "expected.h"
#include "harness.h"

// Writes a player's game folder: patch.cfg, main\config.cfg, patch.txt, the
// supported tarvole.exe, the patch's wsock32.dll and an unrelated winmm.dll.
void layGameFolder(const std::string& folder);

// A rectangle of the template in pixels of the dialog's font, as the
// platform's dialog manager converts it (left, top, right, bottom).
RECT dialogUnitsToPixels(const expected::Box& box);

// The DPI of the screen, which the program lays its dialog out at.
int screenDpi();

// Id of the control of the dialog that has the keyboard focus (0: none).
int focusedControl(const harness::Program& program);
// Posts a key press (down and up) to the focused control, then waits until
// the dialog has handled it.
void pressKey(const harness::Program& program, UINT key);
// Posts a key press, with Alt held when `alt`; does not wait.
void postKey(const harness::Program& program, UINT key, bool alt);
// Returns once the dialog's thread has handled the messages posted to it so far.
void settle(const harness::Program& program);
