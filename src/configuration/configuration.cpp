// configuration.cpp: the configuration flow.  At start it runs the game
// folder check, the custom resolution detection and the reading of
// patch.cfg (unless it is told that they were done ahead), then shows every setting in its
// control; at Apply it takes the controls back, bounds four numbers, writes
// patch.cfg and activates the custom resolution when asked.  The order of
// the steps is the order of the status lines the player sees.
#include "configuration.h"

#include <cstdint>

#include "displaymodes/resolutionlist.h"
#include "gamefolder/customresolution.h"
#include "gamefolder/installation.h"
#include "platform.h"
#include "resource.h"
#include "settings/settings.h"

namespace {

// A number field carries the field's 32 bits unchanged: shown and read as
// unsigned, stored signed.
void showField(int id, int32_t value) { showNumber(id, static_cast<uint32_t>(value)); }

int32_t readField(int id) {
    uint32_t value = readNumber(id);
    if (value <= static_cast<uint32_t>(INT32_MAX)) return static_cast<int32_t>(value);
    return -static_cast<int32_t>(~value) - 1;
}

void checkWhenSet(int id, int32_t value) {
    if (value != 0) checkControl(id);
}

int32_t readSwitch(int id) { return isControlChecked(id) ? 1 : 0; }

// Reads a number field, brings it from `low` to `high` and shows the value
// again only when the bound changed it.
int32_t readBounded(int id, int32_t low, int32_t high) {
    int32_t value = readField(id);
    int32_t bounded = value < low ? low : (value > high ? high : value);
    if (bounded != value) showField(id, bounded);
    return bounded;
}

}  // namespace

void readConfiguration() {
    checkGameFolder();
    detectCustomResolution();
    loadSettings();
}

void initConfiguration(void* dialog, ConfigurationReads reads) {
    keepDialog(dialog);
    if (reads == ConfigurationReads::notDone) readConfiguration();

    // Only exactly 1 counts as enabled; every other box takes any non-zero.
    if (patchSettings.enable == 1) checkControl(IDC_ENABLE);

    fillResolutionList();

    if (customResolutionActive) {
        checkControl(IDC_ACTIVATE);
        disableControl(IDC_ACTIVATE);
    }

    showField(IDC_MAXFPS, patchSettings.maxfps);
    checkWhenSet(IDC_AUTOFOV, patchSettings.autofov);
    checkWhenSet(IDC_CONSOLENOBACK, patchSettings.consolenoback);
    showField(IDC_CONSOLEOVERLAY, patchSettings.consoleoverlay);
    showField(IDC_CONSOLEWIDTH, patchSettings.consolewidth);
    showField(IDC_CHATLINES, patchSettings.chatlines);
    checkWhenSet(IDC_MENUDARKEN, patchSettings.menudarken);
    checkWhenSet(IDC_SHOWGUN, patchSettings.showgun);
    showField(IDC_DLRATE, patchSettings.dlrate);
    checkWhenSet(IDC_SEETHRUGRAPH, patchSettings.seethrugraph);
    checkWhenSet(IDC_BLOCKF12, patchSettings.blockf12);
}

void applyConfiguration(void*) {
    ResolutionKey key = readListEntryKey(selectedListEntry());
    patchSettings.width = resolutionKeyWidth(key);
    patchSettings.height = resolutionKeyHeight(key);

    patchSettings.consolenoback = readSwitch(IDC_CONSOLENOBACK);
    patchSettings.consoleoverlay = readBounded(IDC_CONSOLEOVERLAY, 4, 32);
    patchSettings.consolewidth = readBounded(IDC_CONSOLEWIDTH, 78, INT32_MAX);
    patchSettings.chatlines = readBounded(IDC_CHATLINES, 4, 32);
    patchSettings.menudarken = readSwitch(IDC_MENUDARKEN);
    patchSettings.maxfps = readBounded(IDC_MAXFPS, INT32_MIN, 999);
    patchSettings.showgun = readSwitch(IDC_SHOWGUN);
    patchSettings.autofov = readSwitch(IDC_AUTOFOV);
    patchSettings.dlrate = readField(IDC_DLRATE);
    patchSettings.seethrugraph = readSwitch(IDC_SEETHRUGRAPH);
    patchSettings.blockf12 = readSwitch(IDC_BLOCKF12);
    patchSettings.enable = readSwitch(IDC_ENABLE);

    if (saveSettings() && patchSettings.width != 0 && patchSettings.height != 0 &&
        !customResolutionActive && isControlChecked(IDC_ACTIVATE) && activateCustomResolution())
        disableControl(IDC_ACTIVATE);
}
