// configuration.h: the configuration flow, which moves the settings between
// PatchSettings, the dialog's controls and patch.cfg, and runs the other
// steps of start and Apply in their order.
#pragma once

void initConfiguration(void* dialog);
void applyConfiguration(void* dialog);
