// installation_test.cpp: checkGameFolder over the in-memory loader, with
// real tarvole.exe images in a scratch working directory: the line of each
// executable, the lines of each library state in their order, the release of
// winmm.dll before its deletion, and library paths at the edge of MAX_PATH.
#include "gamefolder/installation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "memory_platform.h"
#include "status_lines.h"
#include "tarvole_exe.h"
#include "work_folder.h"

using namespace status_lines;

namespace {

using Lines = std::vector<std::string>;

const char kDirectory[] = "C:\\Games\\Tarvole";
const char kWsock32[] = "C:\\Games\\Tarvole\\wsock32.dll";
const char kWinmm[] = "C:\\Games\\Tarvole\\winmm.dll";

class CheckGameFolder : public WorkFolder {
protected:
    void SetUp() override {
        WorkFolder::SetUp();
        memory::platform().currentDirectory = kDirectory;
    }
    void addLibrary(const std::string& path, std::set<std::string> exports, bool deletable = true) {
        memory::platform().libraries[path] = memory::Library{std::move(exports), deletable};
    }
    void writeExecutable(TarvoleExe kind) {
        ASSERT_TRUE(writeTarvoleExe(pathOf("tarvole.exe").string().c_str(), kind));
    }
    const Lines& lines() const { return memory::platform().statusLines; }
    // After the executable's line, exactly `libraryLines`; winmm.dll deleted
    // or not; no library left open.
    void expectLibraryOutcome(const char* executableLine, const Lines& libraryLines,
                              bool winmmDeleted) {
        Lines expected{executableLine};
        expected.insert(expected.end(), libraryLines.begin(), libraryLines.end());
        EXPECT_EQ(lines(), expected);
        EXPECT_EQ(memory::platform().deletedFiles, winmmDeleted ? Lines{kWinmm} : Lines{});
        EXPECT_TRUE(memory::platform().openLibraries.empty()) << "a library was left open";
    }
};

// --- tarvole.exe -----------------------------------------------------------

struct ExecutableCase {
    const char* name;
    TarvoleExe kind;
    const char* line;
};

void PrintTo(const ExecutableCase& c, std::ostream* out) { *out << c.name; }

class ExecutableLine : public CheckGameFolder,
                       public ::testing::WithParamInterface<ExecutableCase> {};

TEST_P(ExecutableLine, IsTheOnlyLineBesideAPatchedProxy) {
    writeExecutable(GetParam().kind);
    addLibrary(kWsock32, {"patch"});
    checkGameFolder();
    EXPECT_EQ(lines(), Lines{GetParam().line});
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ExecutableLine,
    ::testing::Values(ExecutableCase{"Supported", TarvoleExe::supported, kSupported},
                      ExecutableCase{"SparseSeveralGiB", TarvoleExe::sparse, kSupported},
                      ExecutableCase{"LowerCaseName", TarvoleExe::lowerCaseName, kUnrecognised},
                      ExecutableCase{"ByteAfterName", TarvoleExe::byteAfterName, kUnrecognised},
                      ExecutableCase{"OtherVersion", TarvoleExe::otherVersion, kUnrecognised},
                      ExecutableCase{"OneByteShort", TarvoleExe::oneByteShort, kUnrecognised}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckGameFolder, EmptyOrTinyExecutableIsUnrecognised) {
    addLibrary(kWsock32, {"patch"});
    for (const std::string& bytes : {std::string(), std::string(230, '\0')}) {
        memory::platform().statusLines.clear();
        writeBytes("tarvole.exe", bytes);
        checkGameFolder();
        EXPECT_EQ(lines(), Lines{kUnrecognised}) << bytes.size() << " bytes";
    }
}

// The version mark alone, at the end of a file too short for the name mark:
// the unread name must not be compared against whatever the buffer held.
TEST_F(CheckGameFolder, NameMarkPastTheEndIsNotMatched) {
    std::string bytes(315030, '\0');
    bytes.replace(224, 4, "\xF5\x3D\xD3\x37");
    bytes += "WSOCK32.dll";  // the zero after it is missing
    writeBytes("tarvole.exe", bytes);
    addLibrary(kWsock32, {"patch"});
    checkGameFolder();
    EXPECT_EQ(lines(), Lines{kUnrecognised});
}

// --- the libraries ---------------------------------------------------------

TEST_F(CheckGameFolder, EmptyFolderGivesTwoLines) {
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kFailedToOpen, kMissing}));
}

struct LibraryCase {
    const char* name;
    bool wsock32;
    std::set<std::string> wsock32Exports;
    bool winmm;
    std::set<std::string> winmmExports;
    bool winmmDeletable;
    Lines lines;  // after the executable's line
    bool winmmDeleted;
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.name; }

class LibraryLines : public CheckGameFolder, public ::testing::WithParamInterface<LibraryCase> {};

TEST_P(LibraryLines, FollowTheExecutableLineInOrder) {
    const LibraryCase& c = GetParam();
    writeExecutable(TarvoleExe::otherVersion);
    if (c.wsock32) addLibrary(kWsock32, c.wsock32Exports);
    if (c.winmm) addLibrary(kWinmm, c.winmmExports, c.winmmDeletable);
    checkGameFolder();

    expectLibraryOutcome(kUnrecognised, c.lines, c.winmmDeleted);
}

INSTANTIATE_TEST_SUITE_P(
    States, LibraryLines,
    ::testing::Values(
        LibraryCase{"ProxyPatched", true, {"patch"}, false, {}, true, {}, false},
        LibraryCase{"ProxyMissing", false, {}, false, {}, true, {kMissing}, false},
        LibraryCase{
            "ProxyWithCapitalPatch", true, {"Patch", "PATCH"}, false, {}, true, {kUnknown}, false},
        LibraryCase{"ProxyWithoutExports", true, {}, false, {}, true, {kUnknown}, false},
        LibraryCase{"OldWinmmDeleted", true, {"patch"}, true, {"patch"}, true, {kDeleted}, true},
        LibraryCase{
            "OldWinmmReadOnly", true, {"patch"}, true, {"patch"}, false, {kNotDeleted}, false},
        LibraryCase{"OtherWinmmLeftAlone",
                    true,
                    {"patch"},
                    true,
                    {"Patch", "timeGetTime"},
                    true,
                    {},
                    false},
        LibraryCase{
            "BothLinesInOrder", false, {}, true, {"patch"}, true, {kMissing, kDeleted}, true},
        LibraryCase{"UnknownProxyAndFailedDeletion",
                    true,
                    {"unrelated"},
                    true,
                    {"patch"},
                    false,
                    {kUnknown, kNotDeleted},
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CheckGameFolder, NextRunAfterDeletionReportsNothingForWinmm) {
    writeExecutable(TarvoleExe::supported);
    addLibrary(kWsock32, {"patch"});
    addLibrary(kWinmm, {"patch"});
    checkGameFolder();
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kSupported, kDeleted, kSupported}));
}

TEST_F(CheckGameFolder, ReadOnlyWinmmIsTriedAgainNextRun) {
    writeExecutable(TarvoleExe::supported);
    addLibrary(kWsock32, {"patch"});
    addLibrary(kWinmm, {"patch"}, false);
    checkGameFolder();
    memory::platform().libraries[kWinmm].deletable = true;
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kSupported, kNotDeleted, kSupported, kDeleted}));
}

// --- library paths and the working directory ------------------------------

// A directory of `length` UTF-16 characters, in UTF-8; its folder names are
// made of `letter` (one or two UTF-16 characters), and of "d" where a
// letter would not fit.
std::string directoryOf(size_t length, const std::string& letter) {
    std::string directory = "C:\\";
    size_t letterLength = memory::utf16(letter).size();
    for (size_t count = 3; count < length - 1;) {
        bool folderEnd = count % 9 == 0;
        bool fits = count + letterLength <= length - 1;
        directory += folderEnd ? "\\" : fits ? letter : "d";
        count += folderEnd || !fits ? 1 : letterLength;
    }
    return directory + "e";
}

// The first `length` UTF-16 characters of `path`.
std::string cut(const std::string& path, size_t length) {
    return memory::utf8(memory::utf16(path).substr(0, length).c_str());
}

struct DirectoryCase {
    const char* name;
    size_t length;
    const char* letter;
    bool wsock32Fits;
    bool winmmFits;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DirectoryLength : public CheckGameFolder,
                        public ::testing::WithParamInterface<DirectoryCase> {};

// Both libraries are patch libraries, so a library that is checked shows by
// its lines: nothing for the proxy, the deletion for winmm.dll.  Libraries
// also wait at the paths cut to MAX_PATH, which must never be opened.  The
// lengths count UTF-16 characters, whatever the bytes of a name in UTF-8.
TEST_P(DirectoryLength, ChecksExactlyTheLibrariesWhosePathFits) {
    const DirectoryCase& c = GetParam();
    std::string directory = directoryOf(c.length, c.letter);
    ASSERT_EQ(memory::utf16(directory).size(), c.length);
    memory::platform().currentDirectory = directory;
    std::string wsock32 = directory + "\\wsock32.dll";
    std::string winmm = directory + "\\winmm.dll";
    addLibrary(wsock32, {"patch"});
    addLibrary(winmm, {"patch"});
    addLibrary(cut(wsock32, 259), {"patch"});
    addLibrary(cut(winmm, 259), {"patch"});
    addLibrary(cut(directory, 248) + "\\winmm.dll", {"patch"});
    writeExecutable(TarvoleExe::supported);

    checkGameFolder();

    Lines expected{kSupported};
    if (!c.wsock32Fits) expected.push_back("WSOCK32.DLL not checked: working folder path too long");
    expected.push_back(c.winmmFits ? kDeleted
                                   : "WINMM.DLL not checked: working folder path too long");
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(memory::platform().deletedFiles, c.winmmFits ? Lines{winmm} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, DirectoryLength,
    ::testing::Values(DirectoryCase{"Short", 20, "d", true, true},
                      DirectoryCase{"Fills259WithWsock32", 247, "d", true, true},
                      DirectoryCase{"Fills259WithWinmm", 248, "d", false, true},
                      DirectoryCase{"PastTheCapacity", 249, "d", false, false},
                      DirectoryCase{"FarTooLong", 400, "d", false, false},
                      DirectoryCase{"ChineseShort", 20, "\u6e38", true, true},
                      DirectoryCase{"ChineseFills259WithWsock32", 247, "\u6e38", true, true},
                      DirectoryCase{"ChineseFills259WithWinmm", 248, "\u6e38", false, true},
                      DirectoryCase{"ChinesePastTheCapacity", 249, "\u6e38", false, false},
                      // Each of these takes two UTF-16 characters.
                      DirectoryCase{"AstralFills259WithWsock32", 247, "\U0001F3AE", true, true},
                      DirectoryCase{"AstralPastTheCapacity", 249, "\U0001F3AE", false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A folder named outside any 8-bit code page: the full paths carry the name.
TEST_F(CheckGameFolder, FolderWithAChineseName) {
    const std::string directory = "C:\\Games\\\u6e38\u620f Tarvole";
    memory::platform().currentDirectory = directory;
    addLibrary(directory + "\\wsock32.dll", {"patch"});
    addLibrary(directory + "\\winmm.dll", {"patch"});
    writeExecutable(TarvoleExe::supported);
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kSupported, kDeleted}));
    EXPECT_EQ(memory::platform().deletedFiles, Lines{directory + "\\winmm.dll"});
}

TEST_F(CheckGameFolder, UnobtainableDirectoryChecksNoLibrary) {
    memory::platform().currentDirectoryFails = true;
    addLibrary("\\wsock32.dll", {"patch"});
    addLibrary("\\winmm.dll", {"patch"});
    addLibrary("wsock32.dll", {"patch"});
    addLibrary("winmm.dll", {"patch"});
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kFailedToOpen, "WSOCK32.DLL not checked: working folder unknown",
                              "WINMM.DLL not checked: working folder unknown"}));
    EXPECT_TRUE(memory::platform().deletedFiles.empty());
}

// The library checks run and report whatever the executable gave.
TEST_F(CheckGameFolder, LibrariesAreCheckedWithoutAnExecutable) {
    addLibrary(kWinmm, {"patch"}, false);
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kFailedToOpen, kMissing, kNotDeleted}));
}

// --- under Wine: the loader's module and the file's own bytes --------------

// What a library file holds: the patch's image, another library, or bytes
// that no loader maps.
enum class FileKind { none, patch, foreign, noImage };

std::string bytesOf(FileKind kind) {
    switch (kind) {
        case FileKind::patch:
            return handMadeImage();
        case FileKind::foreign:
            return handMadeImage("Patch");
        case FileKind::noImage:
            return handMadeImage().substr(0, 0x3FF);
        case FileKind::none:
            break;
    }
    return "";
}

// One library: whether the loader gives a module, its exports (Wine's
// built-ins have no `patch`), and the file in the folder.
struct Loaded {
    bool module;
    std::set<std::string> exports;
    FileKind file;
};

const Loaded kNoLibrary{false, {}, FileKind::none};
const Loaded kBuiltinForPatch{true, {"accept", "WSAStartup"}, FileKind::patch};
const Loaded kPatchLoaded{true, {"patch"}, FileKind::patch};

struct WineCase {
    const char* name;
    bool wine;
    Loaded wsock32;
    Loaded winmm;
    bool winmmDeletable;
    Lines lines;  // after the executable's line
    bool winmmDeleted;
};

void PrintTo(const WineCase& c, std::ostream* out) { *out << c.name; }

class UnderWine : public CheckGameFolder, public ::testing::WithParamInterface<WineCase> {
protected:
    void place(const std::string& path, const Loaded& loaded, bool deletable) {
        if (loaded.module) addLibrary(path, loaded.exports, deletable);
        if (loaded.file != FileKind::none)
            memory::platform().fileBytes[path] = bytesOf(loaded.file);
    }
};

TEST_P(UnderWine, TheFileDecidesWhereTheModuleLacksPatch) {
    const WineCase& c = GetParam();
    memory::platform().underWine = c.wine;
    writeExecutable(TarvoleExe::supported);
    place(kWsock32, c.wsock32, true);
    place(kWinmm, c.winmm, c.winmmDeletable);
    checkGameFolder();

    expectLibraryOutcome(kSupported, c.lines, c.winmmDeleted);
    if (!c.wine) EXPECT_EQ(memory::platform().filesRead, 0) << "the file was read on Windows";
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, UnderWine,
    ::testing::Values(
        WineCase{"BuiltinInPlaceOfThePatch",
                 true,
                 kBuiltinForPatch,
                 kNoLibrary,
                 true,
                 {kWineBuiltin},
                 false},
        WineCase{"BuiltinInPlaceOfAForeignLibrary",
                 true,
                 Loaded{true, {"accept"}, FileKind::foreign},
                 kNoLibrary,
                 true,
                 {kUnknown},
                 false},
        WineCase{"BuiltinInPlaceOfABrokenImage",
                 true,
                 Loaded{true, {"accept"}, FileKind::noImage},
                 kNoLibrary,
                 true,
                 {kMissing},
                 false},
        WineCase{"NothingLoaded",
                 true,
                 Loaded{false, {}, FileKind::patch},
                 kNoLibrary,
                 true,
                 {kMissing},
                 false},
        WineCase{"PatchLoadedThroughTheOverride", true, kPatchLoaded, kNoLibrary, true, {}, false},
        // The module is not asked when the file has no `patch`.
        WineCase{"ForeignLoadedThroughTheOverride",
                 true,
                 Loaded{true, {"patch"}, FileKind::foreign},
                 kNoLibrary,
                 true,
                 {kUnknown},
                 false},
        WineCase{"BuiltinWinmmInPlaceOfTheOldPatch",
                 true,
                 kPatchLoaded,
                 Loaded{true, {"timeGetTime"}, FileKind::patch},
                 true,
                 {kDeleted},
                 true},
        WineCase{"BuiltinWinmmInPlaceOfAReadOnlyOldPatch",
                 true,
                 kPatchLoaded,
                 Loaded{true, {"timeGetTime"}, FileKind::patch},
                 false,
                 {kNotDeleted},
                 false},
        WineCase{"BuiltinWinmmInPlaceOfAnotherWinmm",
                 true,
                 kPatchLoaded,
                 Loaded{true, {"timeGetTime"}, FileKind::foreign},
                 true,
                 {},
                 false},
        WineCase{"BothBuiltin",
                 true,
                 kBuiltinForPatch,
                 Loaded{true, {"timeGetTime"}, FileKind::patch},
                 true,
                 {kWineBuiltin, kDeleted},
                 true},
        // On Windows the module alone decides, as the loader gave it.
        WineCase{"OnWindowsTheModuleDecides",
                 false,
                 kBuiltinForPatch,
                 Loaded{true, {"timeGetTime"}, FileKind::patch},
                 true,
                 {kUnknown},
                 false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
