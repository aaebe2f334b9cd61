// configuration.h: the configuration flow, which moves the settings between
// PatchSettings, the dialog's controls and patch.cfg, and runs the other
// steps of start and Apply in their order.
#pragma once

// The reads of the start-up: the game folder check, the custom resolution
// line and patch.cfg, in that order.  They touch no control, so the Win32
// side runs them ahead, while the dialog creates its controls.
void readConfiguration();

// Whether initConfiguration finds the reads done: it runs them itself,
// after keeping the dialog, unless it is told that they were done ahead.
enum class ConfigurationReads { notDone, doneAhead };

// Keeps the dialog and shows every setting in its control.
void initConfiguration(void* dialog, ConfigurationReads reads = ConfigurationReads::notDone);
void applyConfiguration(void* dialog);
