// installation.h: the start-up check of the game folder: the version of
// tarvole.exe, the patch's proxy wsock32.dll and an old winmm.dll.
#pragma once

void checkGameFolder();
