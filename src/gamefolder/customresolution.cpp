#include "customresolution.h"
bool customResolutionActive = false;
void detectCustomResolution() {}
bool activateCustomResolution() { return false; }
