// customresolution.h: the custom resolution line of the game's own
// configuration file main\config.cfg: detected at start, appended at Apply.
#pragma once

// True once main\config.cfg selects the custom resolution; never reset.
extern bool customResolutionActive;

void detectCustomResolution();
bool activateCustomResolution();
