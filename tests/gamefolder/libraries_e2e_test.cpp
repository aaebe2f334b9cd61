// libraries_e2e_test.cpp: the game folder's libraries as players have them,
// in the real patchconfig.exe under Wine: a folder named outside the 8-bit
// code page, the program started without the library override that the
// test prefix sets (as every player starts it at first), broken images, a
// `patch` forwarded to a library of the folder, name tables that the
// loader's search cannot use, a library planted in the folder that must not
// run in the program, and a load order set for the game alone in the
// prefix's registry.
//
// A process under Wine takes its parent's WINEDLLOVERRIDES, so CTest runs
// this program twice: with the test prefix's overrides for the cases named
// WithOverride, and without the wsock32/winmm override (with uxtheme native
// first) for those named WithoutOverride.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "file_access.h"
#include "harness.h"
#include "image_bytes.h"
#include "library_copies.h"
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

void put32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// What a library in the folder is: a fixture built by the build, or one
// broken: cut in half, its export table moved past the end, the data of its
// last section 8 bytes short, Wine's built-in mark written into its DOS
// stub, or (a library of the names aaa, patch, zzz) its names put out of
// order, or `patch` first and the middle name pointed far outside, where the
// loader's search reads first.
enum class Broken {
    no,
    cutInHalf,
    exportsPastTheEnd,
    lastSectionShort,
    wineMark,
    unsorted,
    entryOutside
};

struct Library {
    const char* fixture;  // tests/fixtures folder, or null for none
    Broken broken;
};

const Library kNone{nullptr, Broken::no};

// The PE image in `bytes`: where its section table and export directory are.
struct Headers {
    size_t sections;
    unsigned sectionCount;
    uint32_t exports;
};

Headers headersOf(const std::string& bytes) {
    size_t header = little32(bytes, 0x3C);
    unsigned optionalSize = little32(bytes, header + 20) & 0xFFFF;
    return Headers{header + 24 + optionalSize, little32(bytes, header + 6) & 0xFFFF,
                   little32(bytes, header + 24 + 96)};
}

// The file offset of the relative address `rva`.
size_t fileOffset(const std::string& bytes, uint32_t rva) {
    Headers headers = headersOf(bytes);
    for (unsigned i = 0; i < headers.sectionCount; ++i) {
        size_t entry = headers.sections + i * 40;
        uint32_t address = little32(bytes, entry + 12);
        if (rva >= address && rva < address + little32(bytes, entry + 16))
            return little32(bytes, entry + 20) + (rva - address);
    }
    ADD_FAILURE() << "no section holds " << rva;
    return 0;
}

// The bytes of `library`: the fixture's, or those broken as it says.
std::string libraryBytes(const Library& library, const std::string& name) {
    std::string bytes = fileBytes(harness::builtFile(std::string(library.fixture) + "/" + name));
    if (library.broken == Broken::no) return bytes;
    Headers headers = headersOf(bytes);
    size_t directory = library.broken >= Broken::unsorted ? fileOffset(bytes, headers.exports) : 0;
    size_t names = directory ? fileOffset(bytes, little32(bytes, directory + 32)) : 0;
    size_t ordinals = directory ? fileOffset(bytes, little32(bytes, directory + 36)) : 0;
    switch (library.broken) {
        case Broken::cutInHalf:
            bytes.resize(bytes.size() / 2);
            break;
        case Broken::exportsPastTheEnd:
            put32(bytes, little32(bytes, 0x3C) + 24 + 96, 0x7FFF0000);
            break;
        case Broken::lastSectionShort: {
            size_t last = headers.sections + (headers.sectionCount - 1) * 40;
            bytes.resize(little32(bytes, last + 20) + little32(bytes, last + 16) - 8);
            break;
        }
        case Broken::wineMark:
            bytes.replace(0x40, 16, "Wine builtin DLL");
            break;
        case Broken::unsorted:  // aaa, zzz, patch
            for (size_t table : {names, ordinals}) {
                size_t width = table == names ? 4 : 2;
                std::string second = bytes.substr(table + width, width);
                bytes.replace(table + width, width, bytes.substr(table + 2 * width, width));
                bytes.replace(table + 2 * width, width, second);
            }
            break;
        case Broken::entryOutside:  // patch, an address far outside, zzz
            bytes.replace(names, 4, bytes.substr(names + 4, 4));
            bytes.replace(ordinals, 2, bytes.substr(ordinals + 2, 2));
            put32(bytes, names + 4, 0x7FFF0000);
            break;
        case Broken::no:
            break;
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
        // The library that the forwarders name, traced when it is loaded.
        harness::copyFile(harness::builtFile("tracefwd/tracefwd.dll"), game, "tracefwd.dll");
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
        // A `patch` forwarded to tracefwd.dll of the folder is none, and
        // the loader is not asked about it; the same for a name table whose
        // search reads an entry far outside the file (Wine's lookup would
        // fault), and an unsorted one gives the loader's answer.
        FolderCase{"WithOverrideForwarder",
                   "game",
                   true,
                   {"wsock32-forwarder", Broken::no},
                   {"winmm-forwarder", Broken::no},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithoutOverrideForwarder",
                   "game",
                   false,
                   {"wsock32-forwarder", Broken::no},
                   {"winmm-forwarder", Broken::no},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithOverrideEntryOutside",
                   "game",
                   true,
                   {"wsock32-three", Broken::entryOutside},
                   {"winmm-three", Broken::entryOutside},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithoutOverrideEntryOutside",
                   "game",
                   false,
                   {"wsock32-three", Broken::entryOutside},
                   {"winmm-three", Broken::entryOutside},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithOverrideUnsorted",
                   "game",
                   true,
                   {"wsock32-three", Broken::unsorted},
                   {"winmm-three", Broken::unsorted},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithoutOverrideUnsorted",
                   "game",
                   false,
                   {"wsock32-three", Broken::unsorted},
                   {"winmm-three", Broken::unsorted},
                   {kSupported, kUnknown},
                   true},
        FolderCase{"WithOverrideThreeNames",
                   "game",
                   true,
                   {"wsock32-three", Broken::no},
                   {"winmm-three", Broken::no},
                   {kSupported, kDeleted},
                   false},
        // Wine maps a library whose last section's data is cut short: the
        // folder's module decides, and without the override its file.
        FolderCase{"WithOverrideLastSectionShort",
                   "game",
                   true,
                   {"wsock32-patch", Broken::lastSectionShort},
                   {"winmm-patch", Broken::lastSectionShort},
                   {kSupported, kDeleted},
                   false},
        FolderCase{"WithoutOverrideLastSectionShort",
                   "game",
                   false,
                   {"wsock32-patch", Broken::lastSectionShort},
                   {"winmm-patch", Broken::lastSectionShort},
                   {kSupported, kWineBuiltin, kDeleted},
                   false},
        // A folder file that carries Wine's built-in mark: with the override
        // Wine maps that file, which decides; without it, Wine's own library
        // stands in its place and the file's bytes decide.
        FolderCase{"WithOverrideWineMark",
                   "game",
                   true,
                   {"wsock32-patch", Broken::wineMark},
                   {"winmm-patch", Broken::wineMark},
                   {kSupported, kDeleted},
                   false},
        FolderCase{"WithoutOverrideWineMark",
                   "game",
                   false,
                   {"wsock32-patch", Broken::wineMark},
                   {"winmm-patch", Broken::wineMark},
                   {kSupported, kWineBuiltin, kDeleted},
                   false},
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

// The Unix process: a Perl script (perl-base is in every Debian), which
// renames as fast as the system lets it, each time through a new hard link
// to one of the two files.  It counts its turns in the file "turns",
// written whole by a rename after the first turn and at its end, and stops
// at the file "stop", once the folder is gone, or after ten minutes, so
// that a test that was stopped leaves nothing running.
const char kReplacer[] = R"(
my $turns = 0;
my $started = time();
sub count {
    open(my $f, ">", "turns.new") or return;
    print $f $turns;
    close $f;
    rename("turns.new", "turns");
}
while (!-e "stop" && -e "patch.dll" && time() - $started < 600) {
    for my $file ("faulting.dll", "patch.dll") {
        link($file, "next.dll") && rename("next.dll", "wsock32.dll");
    }
    count() if ++$turns == 1;
}
count();
open(my $f, ">", "stopped");
)";

// wsock32.dll renamed over by a Unix process again and again while the
// program starts, as a player's shell moves files: by turns a library on
// which Wine's loader faults (the hand-made image of image_bytes.h with its
// section at address 0, over the headers) and the patch's.  Wine's sharing does not hold off a Unix
// process, so a rename may land between the check and the load; the loader maps the copy of the
// file that was checked.  No start crashes, each shows the lines of one of the two files, and none
// leaves its copy behind.
TEST_F(Libraries, WithOverrideRenamedOverByAUnixProcessDuringTheStart) {
    const int kStarts = 100;
    std::string game = layFolder("game", kPatch, kNone);
    std::string faulting = handMadeImage();
    put(faulting, kSection + 12, 4, 0);
    harness::writeFile(game, "faulting.dll", faulting);
    harness::copyFile(game + "\\wsock32.dll", game, "patch.dll");
    harness::writeFile(game, "replace.pl", kReplacer);
    std::string unix = file_access::unixPathOf(game);
    ASSERT_FALSE(unix.empty());
    ASSERT_TRUE(file_access::startOutside("cd '" + unix + "' && exec perl replace.pl"));
    for (int waited = 0; !harness::fileExists(game, "turns") && waited < 10000; waited += 10)
        Sleep(10);
    ASSERT_TRUE(harness::fileExists(game, "turns")) << "the Unix process did not start";

    std::map<Lines, int> seen;
    int ended = 0;
    for (int run = 0; run < kStarts; ++run) {
        harness::start(program, game);
        if (program.dialog != nullptr) {
            seen[harness::statusLines(program)]++;
            harness::exitDialog(program);
            EXPECT_EQ(harness::waitForExit(program), 0);
        } else {
            ++ended;  // the harness reported how it ended
        }
        EXPECT_FALSE(libraryCopyLeft(program.process.dwProcessId)) << "start " << run;
        harness::stop(program);
    }
    harness::writeFile(game, "stop", "");
    for (int waited = 0; !harness::fileExists(game, "stopped") && waited < 10000; waited += 10)
        Sleep(10);
    EXPECT_TRUE(harness::fileExists(game, "stopped"));

    std::printf("%d starts, %d ended before their dialog; %s turns of the two files\n", kStarts,
                ended, harness::readFile(game, "turns").c_str());
    for (const auto& lines : seen) {
        std::string text;
        for (const std::string& line : lines.first) text += (text.empty() ? "" : " | ") + line;
        std::printf("%4d  %s\n", lines.second, text.c_str());
        EXPECT_TRUE(lines.first == (Lines{kSupported}) ||
                    lines.first == (Lines{kSupported, kMissing}))
            << text;
    }
    EXPECT_EQ(ended, 0);
}

// A load order set for the game alone, as winecfg's Applications tab keeps
// it: the program, which that setting does not cover, gets Wine's built-in
// wsock32, and the Wine line follows what the game would get.  The tests
// that may show the line do not run beside this one (CTest's lock), as the
// key is the prefix's.
struct GameOrderCase {
    const char* name;
    const wchar_t* order;
    Lines lines;
};

void PrintTo(const GameOrderCase& c, std::ostream* out) { *out << c.name; }

class GameLoadOrder : public Libraries, public ::testing::WithParamInterface<GameOrderCase> {
protected:
    static constexpr const wchar_t* kGame = L"Software\\Wine\\AppDefaults\\tarvole.exe";
    static constexpr const wchar_t* kOverrides =
        L"Software\\Wine\\AppDefaults\\tarvole.exe\\DllOverrides";
    void TearDown() override {
        RegDeleteKeyW(HKEY_CURRENT_USER, kOverrides);
        RegDeleteKeyW(HKEY_CURRENT_USER, kGame);
        Libraries::TearDown();
    }
};

TEST_P(GameLoadOrder, DecidesTheWineLine) {
    if (overrideInForce()) GTEST_SKIP() << "needs the program without the override";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kOverrides, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t* order = GetParam().order;
    EXPECT_EQ(RegSetValueExW(key, L"wsock32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order),
                             static_cast<DWORD>((wcslen(order) + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(runIn(layFolder("game", kPatch, kNone)), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Registry, GameLoadOrder,
    ::testing::Values(
        GameOrderCase{"WithoutOverrideNativeBuiltin", L"native,builtin", {kSupported}},
        GameOrderCase{"WithoutOverrideNative", L"n", {kSupported}},
        GameOrderCase{"WithoutOverrideBuiltin", L"builtin", {kSupported, kWineBuiltin}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
