// configuration.h: the configuration flow, which moves the settings between
// PatchSettings, the dialog's controls and patch.cfg, and runs the other
// steps of start and Apply in their order.
#pragma once

// The reads of the start-up (the game folder check, the custom resolution
// line and patch.cfg), which touch no control, done ahead: the Win32 side
// runs them while the dialog creates its controls, and the next
// initConfiguration shows what they read instead of reading again.
void readConfigurationAhead();
void initConfiguration(void* dialog);
void applyConfiguration(void* dialog);
