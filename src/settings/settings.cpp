#include "settings.h"
PatchSettings patchSettings;
int readConfigLine(FILE*, char line[kConfigLineSize]) { line[0] = 0; return 0; }
void loadSettings() {}
bool saveSettings() { return false; }
