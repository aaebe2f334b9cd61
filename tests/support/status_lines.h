// status_lines.h: the status list lines that several tests expect, spelt out
// here once as the player must read them, for the unit tests over the
// in-memory platform and the end-to-end tests of the real program alike.
#pragma once

namespace status_lines {

// The check of tarvole.exe.
const char kFailedToOpen[] = "Failed to open TARVOLE.EXE";
const char kSupported[] = "Supported TARVOLE.EXE found";
const char kUnrecognised[] = "Unrecognised TARVOLE.EXE found (v1.21 is needed)";

// The check of the libraries beside it.
const char kMissing[] = "Patched WSOCK32.DLL is missing";
const char kUnknown[] = "Unknown WSOCK32.DLL found";
const char kDeleted[] = "Old WINMM.DLL found and deleted";
const char kNotDeleted[] = "Failed to delete old WINMM.DLL";
const char kLinked[] = "WINMM.DLL not checked: it is a link to another file";
// Under Wine, where no copy of the library can be made for the loader.
const char kWsock32Uncopied[] = "WSOCK32.DLL not checked: temporary folder unusable";
const char kWinmmUncopied[] = "WINMM.DLL not checked: temporary folder unusable";
// Under Wine, when the folder holds the patch's wsock32.dll but Wine loaded
// its own in its place.
const char kWineBuiltin[] =
    "Wine will not load the patch until wsock32 is set to \"native, builtin\"";

// Reading and writing patch.cfg.
const char kRead[] = "Config read from PATCH.CFG";
const char kWritten[] = "Config written to PATCH.CFG";
const char kAccessDenied[] = "Access denied to PATCH.CFG, try re-running as administrator";
const char kWriteFailed[] = "Failed to write PATCH.CFG";
const char kInUse[] = "PATCH.CFG is in use by another program, close it and try again";

// The custom resolution line in main\config.cfg.
const char kActivated[] = "Custom resolution activated in MAIN\\CONFIG.CFG";
const char kNotActivated[] = "Failed to activate resolution in MAIN\\CONFIG.CFG";

}  // namespace status_lines
