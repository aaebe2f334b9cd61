// gamefolder_e2e_test.cpp: the game folder check and the custom resolution
// line in the real patchconfig.exe under Wine: the status lines that each
// game folder gives, the deletion of an old winmm.dll, and the Activate box
// from the first start through Apply to the next start, over real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "resource.h"
#include "status_lines.h"
#include "tarvole_exe.h"

using namespace status_lines;

namespace {

using Lines = std::vector<std::string>;

// The exact bytes a successful activation appends, line end included, so the tests can compare
// whole files. The check at the start accepts less than this: the StartCase table below shows that
// a line beginning with set gl_mode "6 is enough.
const char kModeLine[] = "set gl_mode \"6\"\r\n";

// A fixture built in tests/fixtures of the build tree.
std::string fixture(const std::string& relative) { return harness::builtFile(relative); }

// The base class supplies the folder and the program. GoogleTest builds a new fixture object for
// each test, but within one test the folder outlives the program, so a test can start, change
// files, exit and start again over the same files.
class GameFolder : public harness::GameFolderTest {
protected:
    std::string pathOf(const std::string& name) const { return folder + "\\" + name; }

    // ASSERT_TRUE returns from the function it stands in, so the helpers that use it have to
    // return void. The target name is separate from the fixture's path because several fixture
    // folders hold a library of the same name.
    void copyFixture(const std::string& relative, const std::string& name) {
        // FALSE lets the copy replace a file that is already there.
        ASSERT_TRUE(CopyFileA(fixture(relative).c_str(), pathOf(name).c_str(), FALSE))
            << "fixture not built: " << fixture(relative);
    }

    void writeExecutable(TarvoleExe kind) {
        ASSERT_TRUE(writeTarvoleExe(pathOf("tarvole.exe").c_str(), kind));
    }

    // SetFileAttributesA replaces the whole attribute set, so clearing the flag means setting
    // FILE_ATTRIBUTE_NORMAL, which is valid only on its own.
    void setReadOnly(const std::string& name, bool readOnly) {
        ASSERT_TRUE(SetFileAttributesA(pathOf(name).c_str(),
                                       readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL));
    }

    // One start of the program: its status lines once the dialog is up.
    Lines startAndReadLines() {
        harness::start(program, folder);
        return harness::statusLines(program);
    }

    // Ends a run through the dialog's own Exit and expects exit code 0. The check is an EXPECT,
    // not an ASSERT, so that stop is still reached when the code differs and the next start in the
    // same test begins from a stopped program.
    void exitProgram() {
        harness::exitDialog(program);
        EXPECT_EQ(harness::waitForExit(program), 0);
        harness::stop(program);
    }

    // The lines of one whole run, from start to Exit.
    Lines runOnce() {
        // The lines have to be read while the dialog is still up, so they are kept in a copy
        // before the exit.
        Lines lines = startAndReadLines();
        exitProgram();
        return lines;
    }

    // Under Wine run as root, a read-only file can still be opened for
    // writing (DeleteFileA alone honours the attribute); as for a player, the
    // attribute holds only for an unprivileged user.
    bool readOnlyHoldsForWriting() {
        // Finds out by trying: it makes a read-only file in the test's folder and asks for write
        // access. A refused open means the attribute holds. The probe is removed again, so the
        // folder is left as it was for the test that follows.
        std::string probe = pathOf("read-only-probe");
        harness::writeFile(folder, "read-only-probe", "x");
        SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_READONLY);
        // OPEN_EXISTING keeps the call from creating a file, so success can only mean that the
        // read-only one was opened.
        HANDLE file =
            CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        bool holds = file == INVALID_HANDLE_VALUE;
        // The handle was opened without sharing, so it must be closed before the file can be
        // deleted.
        if (!holds) CloseHandle(file);
        // DeleteFileA refuses a read-only file, so the attribute goes first.
        SetFileAttributesA(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(probe.c_str());
        return holds;
    }

    // This and activateEnabled ask the running dialog, so they belong between a start and
    // exitProgram. config reads the disk and works at any time.
    bool activateChecked() const { return harness::isChecked(program, IDC_ACTIVATE); }
    bool activateEnabled() const { return harness::isEnabled(program, IDC_ACTIVATE); }
    std::string config() const { return harness::readFile(folder, "main\\config.cfg"); }
};

// --- the status lines of the installation check ----------------------------

struct FolderCase {
    // Also the suffix of the generated test name, so it must be unique and made of letters and
    // digits.
    const char* name;
    bool executable;
    // Read only when executable is true; the cases without an executable still have to fill it in.
    TarvoleExe kind;
    const char* wsock32;  // fixture folder, or null for none
    const char* winmm;
    // The full expected list, in order: the executable's line first, then one for wsock32.dll if
    // it is missing or unknown, then one for winmm.dll if it was dealt with.
    // UnrecognisedAndUnknown shows all three: kUnrecognised, kUnknown, kDeleted. A wsock32.dll
    // from wsock32-patch adds no line, nor does a winmm.dll from winmm-plain.
    Lines lines;
    // Whether winmm.dll is still there after the run. It is compared only when the case supplies
    // one, so its value has no effect elsewhere.
    bool winmmStays;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FolderCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one GameFolder already has.
class StatusLines : public GameFolder, public ::testing::WithParamInterface<FolderCase> {};

// No patch.cfg and no main\config.cfg: the check's lines are all there are.
TEST_P(StatusLines, AreExactlyTheLinesOfTheFolder) {
    const FolderCase& c = GetParam();
    if (c.executable) writeExecutable(c.kind);
    if (c.wsock32 != nullptr) copyFixture(std::string(c.wsock32) + "/wsock32.dll", "wsock32.dll");
    if (c.winmm != nullptr) copyFixture(std::string(c.winmm) + "/winmm.dll", "winmm.dll");

    // The comparison is exact, so an extra, missing or reordered line fails the case. It also
    // completes the run, and the file checks below look at what the program left behind.
    EXPECT_EQ(runOnce(), c.lines);

    if (c.winmm != nullptr) EXPECT_EQ(harness::fileExists(folder, "winmm.dll"), c.winmmStays);
    // Whatever the verdict on it, wsock32.dll is reported and not removed; deletion is for
    // winmm.dll alone.
    if (c.wsock32 != nullptr) EXPECT_TRUE(harness::fileExists(folder, "wsock32.dll"));
    // This carries weight in the ProxyWithLoadTrace case, whose library writes that file when it
    // is loaded.
    EXPECT_FALSE(harness::fileExists(folder, "dllmain-trace.txt")) << "library code ran";
}

// The lambda turns each case's name into the test's name, giving for example
// Folders/StatusLines.AreExactlyTheLinesOfTheFolder/OldWinmm. The 64-bit case is compiled in only
// where its fixture can be built.
INSTANTIATE_TEST_SUITE_P(Folders, StatusLines,
                         ::testing::Values(FolderCase{"Empty",
                                                      false,
                                                      TarvoleExe::supported,
                                                      nullptr,
                                                      nullptr,
                                                      {kFailedToOpen, kMissing},
                                                      false},
                                           FolderCase{"Supported",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kSupported},
                                                      false},
                                           FolderCase{"SparseSeveralGiB",
                                                      true,
                                                      TarvoleExe::sparse,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kSupported},
                                                      false},
                                           FolderCase{"LowerCaseName",
                                                      true,
                                                      TarvoleExe::lowerCaseName,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kUnrecognised},
                                                      false},
                                           FolderCase{"ByteAfterName",
                                                      true,
                                                      TarvoleExe::byteAfterName,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kUnrecognised},
                                                      false},
                                           FolderCase{"OtherVersion",
                                                      true,
                                                      TarvoleExe::otherVersion,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kUnrecognised},
                                                      false},
                                           FolderCase{"OneByteShort",
                                                      true,
                                                      TarvoleExe::oneByteShort,
                                                      "wsock32-patch",
                                                      nullptr,
                                                      {kUnrecognised},
                                                      false},
                                           FolderCase{"ProxyWithCapitalPatch",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-capital",
                                                      nullptr,
                                                      {kSupported, kUnknown},
                                                      false},
                                           FolderCase{"ProxyWithLoadTrace",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-trace",
                                                      nullptr,
                                                      {kSupported, kUnknown},
                                                      false},
                                           FolderCase{"ProxyNotALibrary",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "not-a-library",
                                                      nullptr,
                                                      {kSupported, kMissing},
                                                      false},
#if HAVE_64BIT_FIXTURE
                                           FolderCase{"Proxy64Bit",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-64bit",
                                                      nullptr,
                                                      {kSupported, kMissing},
                                                      false},
#endif
                                           FolderCase{"OldWinmm",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-patch",
                                                      "winmm-patch",
                                                      {kSupported, kDeleted},
                                                      false},
                                           FolderCase{"OtherWinmm",
                                                      true,
                                                      TarvoleExe::supported,
                                                      "wsock32-patch",
                                                      "winmm-plain",
                                                      {kSupported},
                                                      true},
                                           FolderCase{"OnlyOldWinmm",
                                                      false,
                                                      TarvoleExe::supported,
                                                      nullptr,
                                                      "winmm-patch",
                                                      {kFailedToOpen, kMissing, kDeleted},
                                                      false},
                                           FolderCase{"UnrecognisedAndUnknown",
                                                      true,
                                                      TarvoleExe::otherVersion,
                                                      "wsock32-capital",
                                                      "winmm-patch",
                                                      {kUnrecognised, kUnknown, kDeleted},
                                                      false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace library does leave its trace when it is loaded for use, so its
// absence above shows that the check ran none of its code.
TEST_F(GameFolder, TraceLibraryLeavesATraceWhenLoadedForUse) {
    copyFixture("wsock32-trace/wsock32.dll", "wsock32.dll");
    // The trace is looked for in the game folder, so that folder is made the current directory
    // while the library loads.
    char previous[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    HMODULE library = LoadLibraryA(pathOf("wsock32.dll").c_str());
    // Restored before the library is checked: a failed ASSERT leaves the test at once and would
    // otherwise keep the whole test process in the game folder.
    SetCurrentDirectoryA(previous);
    ASSERT_NE(library, nullptr);
    FreeLibrary(library);
    EXPECT_TRUE(harness::fileExists(folder, "dllmain-trace.txt"));
}

// Four runs over one folder: two while the file is read-only, one after the attribute is cleared,
// and one with the file gone. A failed deletion must be reported, leave the file in place and be
// tried again at the next start.
TEST_F(GameFolder, ReadOnlyOldWinmmStaysUntilItCanBeDeleted) {
    writeExecutable(TarvoleExe::supported);
    copyFixture("wsock32-patch/wsock32.dll", "wsock32.dll");
    copyFixture("winmm-patch/winmm.dll", "winmm.dll");
    setReadOnly("winmm.dll", true);

    // The parentheses keep the comma inside the braces from splitting the macro's arguments; a
    // list of one element, as in the last run, needs none.
    EXPECT_EQ(runOnce(), (Lines{kSupported, kNotDeleted}));
    EXPECT_TRUE(harness::fileExists(folder, "winmm.dll"));
    EXPECT_EQ(runOnce(), (Lines{kSupported, kNotDeleted})) << "the next run tries again";

    setReadOnly("winmm.dll", false);
    EXPECT_EQ(runOnce(), (Lines{kSupported, kDeleted}));
    EXPECT_FALSE(harness::fileExists(folder, "winmm.dll"));
    EXPECT_EQ(runOnce(), Lines{kSupported}) << "nothing is reported once it is gone";
}

// --- the Activate box and main\config.cfg ----------------------------------

// Checks Activate and presses Apply; the lines that the Apply added.
Lines applyWithActivate(const harness::Program& program) {
    // The status lines accumulate, so the count before the Apply marks where the new ones begin.
    // In a folder without an executable or wsock32.dll, the start gives two lines and the Apply
    // adds two more: before is 2 and the elements at 2 and 3 are returned.
    size_t before = harness::statusLines(program).size();
    // A click toggles the box, so it is sent only when the box is clear. After a failed activation
    // the box stays checked, and a second click would take the request back.
    if (!harness::isChecked(program, IDC_ACTIVATE)) harness::click(program, IDC_ACTIVATE);
    harness::apply(program);
    Lines lines = harness::statusLines(program);
    return Lines(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
}

// Follows one activation through its states: box clear and enabled, then checked and disabled once
// the line is written, and the same again after a restart, when only main\config.cfg can tell the
// program. The folder main has to exist first, while the file itself is created by the Apply.
TEST_F(GameFolder, ActivationCreatesTheLineOnceAndTheNextStartShowsIt) {
    harness::makeFolder(folder, "main");
    harness::start(program, folder);
    EXPECT_FALSE(activateChecked());
    EXPECT_TRUE(activateEnabled());

    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kActivated}));
    EXPECT_EQ(config(), kModeLine);
    EXPECT_TRUE(activateChecked());
    EXPECT_FALSE(activateEnabled());

    harness::apply(program);  // a second Apply appends nothing
    EXPECT_EQ(config(), kModeLine);
    // An activation result would come after kWritten, so finding kWritten last shows that this
    // Apply did not attempt one.
    EXPECT_EQ(harness::statusLines(program).back(), kWritten);
    exitProgram();

    harness::start(program, folder);
    EXPECT_TRUE(activateChecked());
    EXPECT_FALSE(activateEnabled());
    harness::apply(program);
    EXPECT_EQ(config(), kModeLine);
    exitProgram();
}

// Writing the settings and activating are separate steps: patch.cfg is written although
// main\config.cfg cannot be created. The box stays enabled after the failure, which is what makes
// a retry possible.
TEST_F(GameFolder, ActivationWithoutFolderMainFailsAndIsRetried) {
    harness::start(program, folder);
    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kNotActivated}));
    EXPECT_TRUE(activateChecked());
    EXPECT_TRUE(activateEnabled());
    EXPECT_FALSE(harness::fileExists(folder, "main\\config.cfg"));
    EXPECT_TRUE(harness::fileExists(folder, "patch.cfg")) << "the settings stay written";

    // Made while the program is still running: the next Apply succeeds without a restart.
    harness::makeFolder(folder, "main");
    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kActivated}));
    EXPECT_EQ(config(), kModeLine);
    EXPECT_FALSE(activateEnabled());
    exitProgram();
}

TEST_F(GameFolder, ReadOnlyConfigFailsUntilItCanBeWritten) {
    // Asked before any set-up, since the test can show nothing for a user who may write to
    // read-only files. GTEST_SKIP returns from the function it is in, so it stands in the test
    // body.
    if (!readOnlyHoldsForWriting())
        GTEST_SKIP() << "read-only files are writable for this user (root under Wine)";
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", "bind w +forward\r\n");
    setReadOnly("main\\config.cfg", true);
    harness::start(program, folder);
    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kNotActivated}));
    EXPECT_TRUE(activateEnabled());
    // A failed activation must leave the player's file byte for byte as it was.
    EXPECT_EQ(config(), "bind w +forward\r\n");

    setReadOnly("main\\config.cfg", false);
    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kActivated}));
    // The line goes after the existing content, which is kept.
    EXPECT_EQ(config(), std::string("bind w +forward\r\n") + kModeLine);
    exitProgram();
}

// Without the added line end the file would read bind w +forwardset gl_mode "6", one run-on line
// that the next start could not recognise. The expected content therefore has \r\n between the
// two, and the restart confirms that the line is found.
TEST_F(GameFolder, LastLineWithoutLineEndGetsOneBeforeTheActivation) {
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", "bind w +forward");
    harness::start(program, folder);
    EXPECT_EQ(applyWithActivate(program), (Lines{kWritten, kActivated}));
    EXPECT_EQ(config(), std::string("bind w +forward\r\n") + kModeLine);
    exitProgram();

    harness::start(program, folder);
    EXPECT_TRUE(activateChecked()) << "the next start does not find the line";
    EXPECT_FALSE(activateEnabled());
    exitProgram();
}

struct StartCase {
    const char* name;
    // The whole content of main\config.cfg, written before the start.
    const char* config;
    // Whether the content counts as already activated: true expects the box checked and disabled,
    // false clear and enabled.
    bool active;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

// Built like StatusLines, with the file's content as the parameter in place of a set of libraries.
class ActivateAtStart : public GameFolder, public ::testing::WithParamInterface<StartCase> {};

// A game configuration that already selects the mode: the box starts checked
// and disabled and no Apply appends; otherwise it starts enabled, unchecked.
TEST_P(ActivateAtStart, FollowsTheGameConfiguration) {
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", GetParam().config);
    harness::start(program, folder);
    EXPECT_EQ(activateChecked(), GetParam().active);
    EXPECT_EQ(activateEnabled(), !GetParam().active);
    // Only the active cases press Apply, to show that a line already present is not added a second
    // time, whatever form it has.
    if (GetParam().active) {
        harness::apply(program);
        EXPECT_EQ(config(), GetParam().config);
    }
    exitProgram();
}

// The cases mark the limits of the match: a line counts if it begins with set gl_mode "6,
// case-sensitive, after an optional tab but not after a blank. So "60" and an unclosed quote
// count, while capitals, a leading // and a value without quotes do not. In FifthLine the match is
// on the fifth line, and the later line with "3" does not cancel it.
INSTANTIATE_TEST_SUITE_P(
    Configs, ActivateAtStart,
    ::testing::Values(
        StartCase{"FifthLine",
                  "bind w +forward\r\nseta name \"x\"\r\n\r\n// video\r\nset gl_mode \"6\"\r\n"
                  "set gl_mode \"3\"\r\n",
                  true},
        StartCase{"ValueSixty", "set gl_mode \"60\"\r\n", true},
        StartCase{"FollowedByComment", "set gl_mode \"6\" // custom\r\n", true},
        StartCase{"PrefixAlone", "set gl_mode \"6", true},
        StartCase{"AfterTab", "\tset gl_mode \"6\"\r\n", true},
        StartCase{"OtherValue", "set gl_mode \"5\"\r\n", false},
        StartCase{"CapitalLetters", "SET GL_MODE \"6\"\r\n", false},
        StartCase{"LeadingBlank", " set gl_mode \"6\"\r\n", false},
        StartCase{"CommentedOut", "//set gl_mode \"6\"\r\n", false},
        StartCase{"NoQuote", "set gl_mode 6\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
