#include "resolutionlist.h"
int32_t desktopWidth = 0;
int32_t desktopHeight = 0;
ResolutionKey packResolutionKey(int32_t, int32_t) { return 0; }
int32_t resolutionKeyWidth(ResolutionKey) { return 0; }
int32_t resolutionKeyHeight(ResolutionKey) { return 0; }
void insertResolution(int32_t, int32_t, int32_t) {}
void fillResolutionList() {}
