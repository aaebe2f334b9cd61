// libraries_e2e_test.cpp: the game folder's libraries as players have them,
// in the real patchconfig.exe under Wine: a folder named outside the 8-bit
// code page, the program started without the library override that the
// test prefix sets (as every player starts it at first), broken images, and
// a library planted in the folder that must not run in the program.
//
// A process under Wine takes its parent's WINEDLLOVERRIDES, so CTest runs
// this program twice: with the test prefix's overrides for the cases named
// WithOverride, and without the wsock32/winmm override (with uxtheme native
// first) for those named WithoutOverride.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "status_lines.h"
#include "tarvole_exe.h"

using namespace status_lines;

namespace {

using Lines = std::vector<std::string>;

// Whether this test program runs with the game folder's wsock32 and winmm
// preferred, and with a uxtheme.dll of the folder preferred.
std::string overrides() {
    char value[512] = {};
    GetEnvironmentVariableA("WINEDLLOVERRIDES", value, sizeof value);
    return value;
}
bool overrideInForce() { return overrides().find("wsock32,winmm=n,b") != std::string::npos; }
bool uxthemeFirst() { return overrides().find("uxtheme=n,b") != std::string::npos; }

// A folder name that no Western code page holds.
const char kChineseName[] = "\xE6\xB8\xB8\xE6\x88\x8F Tarvole";  // 游戏 Tarvole

std::string fileBytes(const std::string& path) {
    size_t slash = path.find_last_of('\\');
    return harness::readFile(path.substr(0, slash), path.substr(slash + 1));
}

uint32_t little32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// What a library in the folder is: a fixture built by the build, or the
// patch's library broken.
enum class Broken { no, cutInHalf, exportsPastTheEnd };

struct Library {
    const char* fixture;  // tests/fixtures folder, or null for none
    Broken broken;
};

const Library kNone{nullptr, Broken::no};

// The bytes of `library`: the fixture's, or the patch library's broken.
std::string libraryBytes(const Library& library, const std::string& name) {
    std::string bytes = fileBytes(harness::builtFile(std::string(library.fixture) + "/" + name));
    if (library.broken == Broken::cutInHalf) bytes.resize(bytes.size() / 2);
    if (library.broken == Broken::exportsPastTheEnd) {
        size_t exportEntry = little32(bytes, 0x3C) + 24 + 96;
        for (int i = 0; i < 4; ++i) bytes[exportEntry + i] = "\x00\x00\xFF\x7F"[i];
    }
    return bytes;
}

class Libraries : public harness::GameFolderTest {
protected:
    // The game folder `name` inside the test's folder, with a supported
    // tarvole.exe (written beside it and copied in, as the generator takes
    // 8-bit paths) and the two libraries.
    std::string layFolder(const std::string& name, const Library& wsock32, const Library& winmm) {
        harness::makeFolder(folder, name);
        std::string game = folder + "\\" + name;
        EXPECT_TRUE(writeTarvoleExe((folder + "\\tarvole.exe").c_str(), TarvoleExe::supported));
        harness::copyFile(folder + "\\tarvole.exe", game, "tarvole.exe");
        if (wsock32.fixture != nullptr)
            harness::writeFile(game, "wsock32.dll", libraryBytes(wsock32, "wsock32.dll"));
        if (winmm.fixture != nullptr)
            harness::writeFile(game, "winmm.dll", libraryBytes(winmm, "winmm.dll"));
        return game;
    }

    // The status lines of one run from start to Exit.
    Lines runIn(const std::string& game) {
        harness::start(program, game);
        Lines lines = harness::statusLines(program);
        harness::exitDialog(program);
        EXPECT_EQ(harness::waitForExit(program), 0);
        harness::stop(program);
        return lines;
    }
};

struct FolderCase {
    const char* name;
    const char* folderName;
    bool override;
    Library wsock32;
    Library winmm;
    Lines lines;
    bool winmmStays;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class FolderLines : public Libraries, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderLines, AreThoseOfTheFilesInTheFolder) {
    const FolderCase& c = GetParam();
    if (c.override != overrideInForce()) GTEST_SKIP() << "needs the other overrides";
    std::string game = layFolder(c.folderName, c.wsock32, c.winmm);
    EXPECT_EQ(runIn(game), c.lines);
    if (c.winmm.fixture != nullptr) EXPECT_EQ(harness::fileExists(game, "winmm.dll"), c.winmmStays);
    if (c.wsock32.fixture != nullptr) EXPECT_TRUE(harness::fileExists(game, "wsock32.dll"));
    EXPECT_FALSE(harness::fileExists(game, "dllmain-trace.txt")) << "library code ran";
}

const Library kPatch{"wsock32-patch", Broken::no};
const Library kOldWinmm{"winmm-patch", Broken::no};

INSTANTIATE_TEST_SUITE_P(
    Folders, FolderLines,
    ::testing::Values(
        // A Chinese folder name, with the override and without.
        FolderCase{"WithOverrideChinesePatchAndOldWinmm",
                   kChineseName,
                   true,
                   kPatch,
                   kOldWinmm,
                   {kSupported, kDeleted},
                   false},
        FolderCase{"WithOverrideChineseForeignProxy",
                   kChineseName,
                   true,
                   {"wsock32-capital", Broken::no},
                   kNone,
                   {kSupported, kUnknown},
                   false},
        FolderCase{"WithOverrideChineseOtherWinmm",
                   kChineseName,
                   true,
                   kPatch,
                   {"winmm-plain", Broken::no},
                   {kSupported},
                   true},
        FolderCase{"WithoutOverrideChinesePatchAndOldWinmm",
                   kChineseName,
                   false,
                   kPatch,
                   kOldWinmm,
                   {kSupported, kWineBuiltin, kDeleted},
                   false},
        // Without the override Wine hands back its own built-ins for
        // libraries it can map; the files decide.
        FolderCase{"WithoutOverridePatch",
                   "game",
                   false,
                   kPatch,
                   kNone,
                   {kSupported, kWineBuiltin},
                   false},
        FolderCase{"WithoutOverrideForeignProxy",
                   "game",
                   false,
                   {"wsock32-capital", Broken::no},
                   kNone,
                   {kSupported, kUnknown},
                   false},
        FolderCase{"WithoutOverrideTraceProxy",
                   "game",
                   false,
                   {"wsock32-trace", Broken::no},
                   kNone,
                   {kSupported, kUnknown},
                   false},
        FolderCase{
            "WithoutOverrideNoProxy", "game", false, kNone, kNone, {kSupported, kMissing}, false},
        FolderCase{"WithoutOverrideNotALibrary",
                   "game",
                   false,
                   {"not-a-library", Broken::no},
                   kNone,
                   {kSupported, kMissing},
                   false},
#if HAVE_64BIT_FIXTURE
        FolderCase{"WithoutOverride64Bit",
                   "game",
                   false,
                   {"wsock32-64bit", Broken::no},
                   kNone,
                   {kSupported, kMissing},
                   false},
#endif
        FolderCase{"WithoutOverrideCutInHalf",
                   "game",
                   false,
                   {"wsock32-patch", Broken::cutInHalf},
                   kNone,
                   {kSupported, kMissing},
                   false},
        FolderCase{"WithoutOverrideExportsPastTheEnd",
                   "game",
                   false,
                   {"wsock32-patch", Broken::exportsPastTheEnd},
                   kNone,
                   {kSupported, kUnknown},
                   false},
        FolderCase{"WithoutOverrideOldWinmm",
                   "game",
                   false,
                   kPatch,
                   kOldWinmm,
                   {kSupported, kWineBuiltin, kDeleted},
                   false},
        FolderCase{"WithoutOverrideOtherWinmm",
                   "game",
                   false,
                   kPatch,
                   {"winmm-plain", Broken::no},
                   {kSupported, kWineBuiltin},
                   true},
        FolderCase{"WithoutOverrideBrokenOldWinmm",
                   "game",
                   false,
                   kPatch,
                   {"winmm-patch", Broken::cutInHalf},
                   {kSupported, kWineBuiltin},
                   true},
        // With it, the same broken images give the lines the loader gives;
        // Wine's own lookup would fault on the export table past the end.
        FolderCase{"WithOverrideCutInHalf",
                   "game",
                   true,
                   {"wsock32-patch", Broken::cutInHalf},
                   kNone,
                   {kSupported, kMissing},
                   false},
        FolderCase{"WithOverrideExportsPastTheEnd",
                   "game",
                   true,
                   {"wsock32-patch", Broken::exportsPastTheEnd},
                   kNone,
                   {kSupported, kUnknown},
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A uxtheme.dll dropped next to patchconfig.exe, which the common controls
// load by name: with the native-first override for uxtheme, as a mod pack's
// library would be found on Windows, its initialisation must not run in the
// program at opening, Apply, the help command or Exit.
TEST_F(Libraries, WithoutOverridePlantedUxthemeDoesNotRun) {
    if (!uxthemeFirst()) GTEST_SKIP() << "needs uxtheme=n,b";
    std::string game = layFolder("game", kPatch, kNone);
    harness::copyFile(harness::builtFile("patchconfig.exe"), game, "patchconfig.exe");
    harness::copyFile(harness::builtFile("wsock32-trace/wsock32.dll"), game, "uxtheme.dll");
    harness::startProgram(program, game + "\\patchconfig.exe", game);
    EXPECT_FALSE(harness::fileExists(game, "dllmain-trace.txt")) << "ran at opening";
    harness::apply(program);
    EXPECT_FALSE(harness::fileExists(game, "dllmain-trace.txt")) << "ran at Apply";
    // No patch.txt: the shell finds nothing to open and the dialog stays.
    SendMessageW(program.dialog, WM_SYSCOMMAND, SC_CONTEXTHELP, 0);
    EXPECT_FALSE(harness::fileExists(game, "dllmain-trace.txt")) << "ran at the help command";
    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
    EXPECT_FALSE(harness::fileExists(game, "dllmain-trace.txt")) << "ran at Exit";
}

}  // namespace
