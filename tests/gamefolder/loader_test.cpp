// loader_test.cpp: the facts about Wine's loader that the library check
// goes by, tested against the loader itself: the mark of Wine's built-in
// libraries, the load order that the registry gives a program named
// tarvole.exe (and the Wine line of the real patchconfig.exe beside it),
// the loader's search of an export table against the export reader's, and
// which cut libraries the loader maps.
//
// A process under Wine takes its parent's WINEDLLOVERRIDES, so CTest runs
// this program twice: with the test prefix's overrides, and without a
// wsock32 override for the cases named WithoutOverride, which alone let
// the registry decide.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "gamefolder/imageexports.h"
#include "harness.h"
#include "image_bytes.h"
#include "status_lines.h"
#include "tarvole_exe.h"

namespace {

// Whether the environment sets a load order for wsock32, which then wins
// over the registry in this process and in every one it starts.
bool wsock32Overridden() {
    char value[512] = {};
    GetEnvironmentVariableA("WINEDLLOVERRIDES", value, sizeof value);
    return std::strstr(value, "wsock32") != nullptr;
}

// The paths of the tests are ASCII.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

HMODULE loadForInspection(const std::string& path) {
    return LoadLibraryExW(widen(path).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
}

// What the export reader finds for `patch` in a file's bytes.
bool readBytes(void* context, uint32_t offset, void* bytes, uint32_t count) {
    const std::string& data = *static_cast<const std::string*>(context);
    if (offset > data.size() || count > data.size() - offset) return false;
    std::memcpy(bytes, data.data() + offset, count);
    return true;
}

ImageExport fileAnswer(std::string bytes) {
    ImageSource source{readBytes, &bytes, static_cast<uint32_t>(bytes.size())};
    return findImageExport(source, "patch");
}

// The same of a module as the loader mapped it.  The hand-made images map
// a readable page at every address below their SizeOfImage, which bounds
// the reader.
bool readModule(void* module, uint32_t offset, void* bytes, uint32_t count) {
    std::memcpy(bytes, static_cast<const char*>(module) + offset, count);
    return true;
}

ImageExport mappedAnswer(HMODULE module) {
    ImageSource source{readModule, module, UINT32_MAX, true};
    return findImageExport(source, "patch");
}

// --- Wine's built-in, told by its mark --------------------------------------

struct MarkCase {
    const char* name;
    bool override;    // the environment's wsock32=n,b in force
    bool folderFile;  // the folder's own wsock32.dll by full path, else "wsock32.dll"
    bool builtin;     // the loader gives Wine's built-in
};

void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class BuiltinMark : public harness::GameFolderTest,
                    public ::testing::WithParamInterface<MarkCase> {};

// Wine's built-in carries the mark and no `patch`, the folder's library
// the reverse; a module for the folder's file bears its path either way.
TEST_P(BuiltinMark, TellsWinesOwnLibrary) {
    const MarkCase& c = GetParam();
    if (c.override != wsock32Overridden()) GTEST_SKIP() << "needs the other overrides";
    std::string path = "wsock32.dll";
    if (c.folderFile) {
        harness::copyFile(harness::builtFile("wsock32-patch/wsock32.dll"), folder, "wsock32.dll");
        path = folder + "\\wsock32.dll";
    }
    HMODULE module = loadForInspection(path);
    ASSERT_NE(module, nullptr) << path << ": error " << GetLastError();
    const char* base = reinterpret_cast<const char*>(module);
    EXPECT_EQ(std::memcmp(base + kWineBuiltinMarkOffset, kWineBuiltinMark,
                          sizeof kWineBuiltinMark - 1) == 0,
              c.builtin);
    EXPECT_EQ(GetProcAddress(module, "patch") != nullptr, !c.builtin);
    wchar_t name[MAX_PATH] = {};
    GetModuleFileNameW(module, name, MAX_PATH);
    if (c.folderFile) EXPECT_EQ(lstrcmpiW(name, widen(path).c_str()), 0) << path;
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Modules, BuiltinMark,
                         ::testing::Values(MarkCase{"WithOverrideByName", true, false, true},
                                           MarkCase{"WithOverrideFolderFile", true, true, false},
                                           MarkCase{"WithoutOverrideByName", false, false, true},
                                           MarkCase{"WithoutOverrideFolderFile", false, true,
                                                    true}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- the registry's load order for tarvole.exe ------------------------------

const wchar_t kGameKey[] = L"Software\\Wine\\AppDefaults\\tarvole.exe";
const wchar_t kGameOverrides[] = L"Software\\Wine\\AppDefaults\\tarvole.exe\\DllOverrides";
const wchar_t kOverrides[] = L"Software\\Wine\\DllOverrides";

// One value of the load order: in the game's key or in the one for all
// programs, under the name "*wsock32" or "wsock32", or, where the name is
// null, under the full path of the folder's wsock32 without ".dll" (for the
// probe's folder and the game folder alike).
struct Setting {
    bool game;
    const wchar_t* name;
    const wchar_t* order;
    DWORD type = REG_SZ;
};

struct OrderCase {
    const char* name;
    std::vector<Setting> settings;
    bool native;  // what the rule says tarvole.exe gets: the folder's wsock32
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

// Started in `probe`, whether tarvole.exe got the folder's wsock32 (its
// trace) rather than Wine's built-in.
bool probeGetsFolderLibrary(const std::string& probe) {
    std::wstring exe = widen(probe + "\\tarvole.exe");
    std::wstring commandLine = L"\"" + exe + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    bool started =
        CreateProcessW(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                       nullptr, widen(probe).c_str(), &startup, &process) != FALSE;
    EXPECT_TRUE(started) << "cannot start the probe: error " << GetLastError();
    if (started) {
        bool ended = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "the probe did not end";
        if (!ended) TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    return harness::fileExists(probe, "dllmain-trace.txt");
}

class RegistryLoadOrder : public harness::GameFolderTest,
                          public ::testing::WithParamInterface<OrderCase> {
protected:
    void SetUp() override {
        harness::GameFolderTest::SetUp();
        clear();
    }
    void TearDown() override {
        clear();
        harness::GameFolderTest::TearDown();
    }
    // The names that a null name in a setting stands for.
    std::vector<std::wstring> fullNames() const {
        return {widen(folder + "\\probe\\wsock32"), widen(folder + "\\game\\wsock32")};
    }
    // The game's key goes whole; of the key for all programs, the values.
    void clear() const {
        RegDeleteKeyW(HKEY_CURRENT_USER, kGameOverrides);
        RegDeleteKeyW(HKEY_CURRENT_USER, kGameKey);
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, kOverrides, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, L"*wsock32");
            RegDeleteValueW(key, L"wsock32");
            for (const std::wstring& name : fullNames()) RegDeleteValueW(key, name.c_str());
            RegCloseKey(key);
        }
    }
    void set(const Setting& setting) const {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, setting.game ? kGameOverrides : kOverrides, 0,
                                  nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        std::vector<std::wstring> names =
            setting.name != nullptr ? std::vector<std::wstring>{setting.name} : fullNames();
        DWORD size = static_cast<DWORD>((wcslen(setting.order) + 1) * sizeof(wchar_t));
        for (const std::wstring& name : names)
            EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, setting.type,
                                     reinterpret_cast<const BYTE*>(setting.order), size),
                      ERROR_SUCCESS);
        RegCloseKey(key);
    }
};

// The loader gives tarvole.exe what the rule says, and patchconfig.exe
// shows the Wine line exactly when tarvole.exe gets Wine's built-in.
TEST_P(RegistryLoadOrder, WithoutOverrideDecidesTheGamesLibrary) {
    if (wsock32Overridden()) GTEST_SKIP() << "needs wsock32 without an override";
    for (const Setting& setting : GetParam().settings) set(setting);
    harness::makeFolder(folder, "probe");
    std::string probe = folder + "\\probe";
    harness::copyFile(harness::builtFile("loadprobe/loadprobe.exe"), probe, "tarvole.exe");
    harness::copyFile(harness::builtFile("wsock32-trace/wsock32.dll"), probe, "wsock32.dll");
    bool native = probeGetsFolderLibrary(probe);
    EXPECT_EQ(native, GetParam().native) << "the loader";

    harness::makeFolder(folder, "game");
    std::string game = folder + "\\game";
    ASSERT_TRUE(writeTarvoleExe((game + "\\tarvole.exe").c_str(), TarvoleExe::supported));
    harness::copyFile(harness::builtFile("wsock32-patch/wsock32.dll"), game, "wsock32.dll");
    harness::start(program, game);
    std::vector<std::string> lines = harness::statusLines(program);
    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
    bool wineLine =
        std::find(lines.begin(), lines.end(), status_lines::kWineBuiltin) != lines.end();
    EXPECT_EQ(wineLine, !native) << "patchconfig.exe";
}

const bool kGame = true;
const bool kAll = false;

INSTANTIATE_TEST_SUITE_P(
    Settings, RegistryLoadOrder,
    ::testing::Values(
        OrderCase{"NoValue", {}, false},
        OrderCase{"GameNativeBuiltin", {{kGame, L"wsock32", L"native,builtin"}}, true},
        OrderCase{"GameN", {{kGame, L"wsock32", L"n"}}, true},
        OrderCase{"GameBuiltin", {{kGame, L"wsock32", L"builtin"}}, false},
        OrderCase{"GameBN", {{kGame, L"wsock32", L"b,n"}}, false},
        OrderCase{"AllNativeBuiltin", {{kAll, L"wsock32", L"native,builtin"}}, true},
        // The game's key before the one for all programs.
        OrderCase{"GameNativeOverAllBuiltin",
                  {{kGame, L"wsock32", L"native"}, {kAll, L"wsock32", L"builtin"}},
                  true},
        // Where the key for all programs gives this program the folder's
        // library, the game's key still gives the game the built-in.
        OrderCase{"GameBuiltinOverAllNative",
                  {{kGame, L"wsock32", L"builtin"}, {kAll, L"wsock32", L"native"}},
                  false},
        OrderCase{"GameEmptyOverAllNative",
                  {{kGame, L"wsock32", L""}, {kAll, L"wsock32", L"native"}},
                  false},
        // "*wsock32" before "wsock32", in one key and across the two.  The
        // key for all programs is read by every process of the prefix, and
        // its "*wsock32" comes before the plain "wsock32" of the tests'
        // WINEDLLOVERRIDES for a library loaded by its path: it holds what
        // that variable gives them, so that a library with Wine's mark,
        // which a native-only order refuses, loads in the tests beside.
        OrderCase{"GameStarOverGamePlain",
                  {{kGame, L"*wsock32", L"builtin"}, {kGame, L"wsock32", L"native"}},
                  false},
        OrderCase{"AllStarOverGamePlain",
                  {{kAll, L"*wsock32", L"native,builtin"}, {kGame, L"wsock32", L"builtin"}},
                  true},
        // The first word that begins with n or b, in either case, decides;
        // commas, spaces and tabs part the words.
        OrderCase{"OtherWordFirst", {{kGame, L"wsock32", L"x,native"}}, true},
        OrderCase{"CapitalsAndSpaces", {{kGame, L"wsock32", L" Builtin Native"}}, false},
        OrderCase{"TabBetweenWords", {{kGame, L"wsock32", L"x\tb,native"}}, false},
        // A value without such a word decides too: no native.
        OrderCase{"ValueWithoutNativeOrBuiltin",
                  {{kGame, L"*wsock32", L"x"}, {kGame, L"wsock32", L"native"}},
                  false},
        OrderCase{"NativeWordOfAnotherType", {{kGame, L"wsock32", L"native", REG_EXPAND_SZ}}, true},
        // A value of more than 33 characters counts as not there.
        OrderCase{"NativeValueOf33Characters",
                  {{kGame, L"wsock32", L"native                           "}},
                  true},
        OrderCase{"NativeValueOf34Characters",
                  {{kGame, L"wsock32", L"native                            "}},
                  false},
        // The value named with the full path of the folder's library comes
        // before the others, in either key.
        OrderCase{"FullPathBeforeStarred",
                  {{kAll, nullptr, L"n"}, {kGame, L"*wsock32", L"builtin"}},
                  true},
        OrderCase{"FullPathBuiltinBeforePlain",
                  {{kGame, nullptr, L"b"}, {kGame, L"wsock32", L"native"}},
                  false},
        OrderCase{"LongStarredValueThenPlain",
                  {{kGame, L"*wsock32", L"builtin                           "},
                   {kGame, L"wsock32", L"n"}},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the loader's search of an export table ---------------------------------

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

class LoaderSearch : public harness::GameFolderTest {};

// Random tables of a few names, often unsorted, with and without `patch`:
// GetProcAddress finds it exactly where the export reader does.
TEST_F(LoaderSearch, RandomTablesGiveTheReadersAnswer) {
    const char* const alphabet[] = {"aaa", "mmm", "pat", "patch", "patcha", "zzz", "\xE0"};
    std::mt19937 random(20261221);
    int found = 0;
    int missed = 0;  // tables that hold `patch` where the search does not find it
    for (int table = 1; table <= 200; ++table) {
        std::vector<std::string> names(1 + random() % 14);
        for (std::string& name : names) name = alphabet[random() % 7];
        std::string bytes = namedImage(names);
        char file[16];
        std::snprintf(file, sizeof file, "tbl%04d.dll", table);
        harness::writeFile(folder, file, bytes);
        HMODULE module = loadForInspection(folder + "\\" + file);
        ASSERT_NE(module, nullptr) << file << ": error " << GetLastError();
        bool loaderFinds = GetProcAddress(module, "patch") != nullptr;
        FreeLibrary(module);
        EXPECT_EQ(loaderFinds, fileAnswer(bytes) == ImageExport::exported)
            << file << ": " << joined(names);
        found += loaderFinds;
        missed += !loaderFinds && std::count(names.begin(), names.end(), "patch") > 0;
    }
    // The tables must show both ways of the search.
    EXPECT_GT(found, 0);
    EXPECT_GT(missed, 0);
}

// --- cut libraries ----------------------------------------------------------

// The hand-made image with its one section's data 0x800 bytes long, more
// than one unit of the file alignment.
std::string longSectionImage() {
    std::string bytes = handMadeImage();
    bytes.resize(0x200 + 0x800);
    put(bytes, kSection + 8, 4, 0x800);
    put(bytes, kSection + 16, 4, 0x800);
    return bytes;
}

struct CutCase {
    const char* name;
    std::string (*image)();
    uint32_t length;  // of the file, cut from the image's end
    bool loads;       // every section's data begins in the file
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class CutLibrary : public harness::GameFolderTest, public ::testing::WithParamInterface<CutCase> {};

// The loader maps the cut file exactly when the export reader takes it for
// an image; mapped, the rest reads as zeros and GetProcAddress finds
// `patch` where the reader of the mapped image does.  Where the reader of
// the file answers from bytes the file holds, it answers the same.
TEST_P(CutLibrary, LoadsAsTheReaderSays) {
    const CutCase& c = GetParam();
    std::string bytes = c.image().substr(0, c.length);
    ImageExport file = fileAnswer(bytes);
    EXPECT_EQ(file != ImageExport::notAnImage, c.loads) << "the reader";
    harness::writeFile(folder, "cut.dll", bytes);
    HMODULE module = loadForInspection(folder + "\\cut.dll");
    EXPECT_EQ(module != nullptr, c.loads) << "the loader";
    if (module != nullptr) {
        bool loaderFinds = GetProcAddress(module, "patch") != nullptr;
        EXPECT_EQ(loaderFinds, mappedAnswer(module) == ImageExport::exported);
        if (file == ImageExport::exported || file == ImageExport::withoutExport)
            EXPECT_EQ(loaderFinds, file == ImageExport::exported);
        FreeLibrary(module);
    }
}

std::string oneSection() { return handMadeImage(); }
std::string threeSections() { return largeImage(3, 4); }  // data at 0x200, 0x400, 0x600-0x658

INSTANTIATE_TEST_SUITE_P(
    Lengths, CutLibrary,
    ::testing::Values(CutCase{"Whole", oneSection, 0x400, true},
                      CutCase{"EightBytesShort", oneSection, 0x3F8, true},
                      CutCase{"ThroughTheName", oneSection, 0x27E, true},
                      CutCase{"IntoTheName", oneSection, 0x27D, true},
                      CutCase{"OneByteOfData", oneSection, 0x201, true},
                      CutCase{"AtTheDataStart", oneSection, 0x200, false},
                      CutCase{"InTheHeaders", oneSection, 0x1F0, false},
                      CutCase{"LongSectionEightBytesShort", longSectionImage, 0x9F8, true},
                      CutCase{"LongSection511BytesShort", longSectionImage, 0x801, true},
                      CutCase{"LastOfThreeShort", threeSections, 0x650, true},
                      CutCase{"LastOfThreeOneByte", threeSections, 0x601, true},
                      CutCase{"AtTheLastOfThree", threeSections, 0x600, false},
                      CutCase{"InTheMiddleOfThree", threeSections, 0x500, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
