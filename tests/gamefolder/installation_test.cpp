// installation_test.cpp: checkGameFolder over the in-memory loader, with
// real tarvole.exe images in a scratch working directory: the line of each
// executable, the lines of each library state in their order, the release of
// winmm.dll before its deletion, library paths at the edge of MAX_PATH, the
// mapped export table read before the loader is asked, and under Wine the
// built-in told from the folder's file and the load order of the registry.
#include "gamefolder/installation.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // A library of the folder loaded as it is: its image holds its exports.
    void addLibrary(const std::string& path, std::set<std::string> exports, bool deletable = true) {
        std::string file = namedImage({exports.begin(), exports.end()});
        memory::platform().fileBytes[path] = file;
        memory::platform().libraries[path] =
            memory::Library{std::move(exports), deletable, mappedImage(file)};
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

// A winmm.dll that is a link to a file elsewhere is reported, neither
// handed to the loader nor deleted, whatever its target exports; a plain
// one beside the same wsock32.dll is deleted as before.
TEST_F(CheckGameFolder, LinkedWinmmIsReportedNotFollowedNorDeleted) {
    writeExecutable(TarvoleExe::supported);
    struct LinkCase {
        std::set<std::string> exports;
        bool linked;
        Lines libraryLines;
    };
    const LinkCase cases[] = {{{"patch"}, true, {kLinked}},
                              {{"timeGetTime"}, true, {kLinked}},
                              {{"patch"}, false, {kDeleted}}};
    for (const LinkCase& c : cases) {
        memory::reset();
        memory::platform().currentDirectory = kDirectory;
        addLibrary(kWsock32, {"patch"});
        addLibrary(kWinmm, c.exports);
        memory::platform().libraries[kWinmm].linked = c.linked;
        checkGameFolder();
        expectLibraryOutcome(kSupported, c.libraryLines, !c.linked);
        EXPECT_EQ(memory::platform().exportLookups, c.linked ? 1 : 2) << "the libraries asked";
    }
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

// --- the loader's module and the file's own bytes -------------------------

// What a library file holds: the patch's image, another library, bytes
// that no loader maps, a `patch` that forwards, a name table whose search
// reads outside the file, or one out of order.
enum class FileKind { none, patch, foreign, noImage, forwarder, brokenTable, unsorted };

std::string bytesOf(FileKind kind) {
    std::string bytes;
    switch (kind) {
        case FileKind::patch:
            bytes = handMadeImage();
            break;
        case FileKind::foreign:
            bytes = handMadeImage("Patch");
            break;
        case FileKind::noImage:
            bytes = handMadeImage().substr(0, kExports);
            break;
        case FileKind::forwarder:
            bytes = handMadeImage();
            put(bytes, kFunctions + 4, 4, 0x1050);  // inside the export directory
            break;
        case FileKind::brokenTable:
            bytes = namedImage({"patch", "mmm", "zzz"}, 1);
            break;
        case FileKind::unsorted:
            bytes = namedImage({"aaa", "zzz", "patch"});
            break;
        case FileKind::none:
            break;
    }
    return bytes;
}

// What the loader hands back for a library: nothing, Wine's built-in, or
// the folder's file, mapped; the exports its lookup gives (Wine's built-ins
// have no `patch`); and the file in the folder.
enum class Module { none, builtin, file };

struct Loaded {
    Module module;
    std::set<std::string> exports;
    FileKind file;
};

const Loaded kNoLibrary{Module::none, {}, FileKind::none};
const Loaded kBuiltinForPatch{Module::builtin, {"accept", "WSAStartup"}, FileKind::patch};
const Loaded kPatchLoaded{Module::file, {"patch"}, FileKind::patch};

struct WineCase {
    const char* name;
    bool wine;
    Loaded wsock32;
    Loaded winmm;
    bool winmmDeletable;
    Lines lines;  // after the executable's line
    bool winmmDeleted;
    bool loaderAsked;  // whether the loader's lookup was used at all
};

void PrintTo(const WineCase& c, std::ostream* out) { *out << c.name; }

class Modules : public CheckGameFolder, public ::testing::WithParamInterface<WineCase> {
protected:
    void place(const std::string& path, const Loaded& loaded, bool deletable) {
        std::string bytes = bytesOf(loaded.file);
        if (loaded.module != Module::none) {
            std::string image =
                loaded.module == Module::builtin ? wineBuiltinImage() : mappedImage(bytes);
            memory::platform().libraries[path] = memory::Library{loaded.exports, deletable, image};
        }
        if (loaded.file != FileKind::none) memory::platform().fileBytes[path] = bytes;
    }
};

// The folder's file, where the loader mapped it, is read as mapped and its
// module decides, and the file, always read first, only for Wine's built-in.
TEST_P(Modules, DecideAsTheLoaderWould) {
    const WineCase& c = GetParam();
    memory::platform().underWine = c.wine;
    // Under Wine the folder's own wsock32 comes through the override.
    if (c.wine && c.wsock32.module == Module::file)
        memory::platform().environment["WINEDLLOVERRIDES"] = "wsock32=n,b";
    writeExecutable(TarvoleExe::supported);
    place(kWsock32, c.wsock32, true);
    place(kWinmm, c.winmm, c.winmmDeletable);
    checkGameFolder();

    expectLibraryOutcome(kSupported, c.lines, c.winmmDeleted);
    int files = (c.wsock32.file != FileKind::none) + (c.winmm.file != FileKind::none);
    EXPECT_EQ(memory::platform().filesRead, files) << "files read";
    EXPECT_EQ(memory::platform().exportLookups != 0, c.loaderAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, Modules,
    ::testing::Values(
        WineCase{.name = "BuiltinInPlaceOfThePatch",
                 .wine = true,
                 .wsock32 = kBuiltinForPatch,
                 .winmm = kNoLibrary,
                 .winmmDeletable = true,
                 .lines = {kWineBuiltin},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinInPlaceOfAForeignLibrary",
                 .wine = true,
                 .wsock32 = Loaded{Module::builtin, {"accept"}, FileKind::foreign},
                 .winmm = kNoLibrary,
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinInPlaceOfABrokenImage",
                 .wine = true,
                 .wsock32 = Loaded{Module::builtin, {"accept"}, FileKind::noImage},
                 .winmm = kNoLibrary,
                 .winmmDeletable = true,
                 .lines = {kMissing},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinInPlaceOfAForwarder",
                 .wine = true,
                 .wsock32 = Loaded{Module::builtin, {"accept"}, FileKind::forwarder},
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::forwarder},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinInPlaceOfABrokenTable",
                 .wine = true,
                 .wsock32 = Loaded{Module::builtin, {"accept"}, FileKind::brokenTable},
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::brokenTable},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinInPlaceOfAnUnsortedTable",
                 .wine = true,
                 .wsock32 = Loaded{Module::builtin, {"accept"}, FileKind::unsorted},
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::unsorted},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "NothingLoaded",
                 .wine = true,
                 .wsock32 = Loaded{Module::none, {}, FileKind::patch},
                 .winmm = kNoLibrary,
                 .winmmDeletable = true,
                 .lines = {kMissing},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "PatchLoadedThroughTheOverride",
                 .wine = true,
                 .wsock32 = kPatchLoaded,
                 .winmm = kNoLibrary,
                 .winmmDeletable = true,
                 .lines = {},
                 .winmmDeleted = false,
                 .loaderAsked = true},
        // Where the folder's file was loaded, its module decides.
        WineCase{.name = "FolderModuleWithoutPatch",
                 .wine = true,
                 .wsock32 = Loaded{Module::file, {"accept"}, FileKind::patch},
                 .winmm = Loaded{Module::file, {"timeGetTime"}, FileKind::patch},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = true},
        // A forwarder or a broken table in the mapped image: the loader,
        // which would load the forwarder's target or fault, is not asked.
        WineCase{.name = "ForwarderLoadedThroughTheOverride",
                 .wine = true,
                 .wsock32 = Loaded{Module::file, {"patch"}, FileKind::forwarder},
                 .winmm = Loaded{Module::file, {"patch"}, FileKind::forwarder},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BrokenTableLoadedThroughTheOverride",
                 .wine = true,
                 .wsock32 = Loaded{Module::file, {"patch"}, FileKind::brokenTable},
                 .winmm = Loaded{Module::file, {"patch"}, FileKind::brokenTable},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "BuiltinWinmmInPlaceOfTheOldPatch",
                 .wine = true,
                 .wsock32 = kPatchLoaded,
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::patch},
                 .winmmDeletable = true,
                 .lines = {kDeleted},
                 .winmmDeleted = true,
                 .loaderAsked = true},
        WineCase{.name = "BuiltinWinmmInPlaceOfAReadOnlyOldPatch",
                 .wine = true,
                 .wsock32 = kPatchLoaded,
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::patch},
                 .winmmDeletable = false,
                 .lines = {kNotDeleted},
                 .winmmDeleted = false,
                 .loaderAsked = true},
        WineCase{.name = "BuiltinWinmmInPlaceOfAnotherWinmm",
                 .wine = true,
                 .wsock32 = kPatchLoaded,
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::foreign},
                 .winmmDeletable = true,
                 .lines = {},
                 .winmmDeleted = false,
                 .loaderAsked = true},
        WineCase{.name = "BothBuiltin",
                 .wine = true,
                 .wsock32 = kBuiltinForPatch,
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::patch},
                 .winmmDeletable = true,
                 .lines = {kWineBuiltin, kDeleted},
                 .winmmDeleted = true,
                 .loaderAsked = false},
        // On Windows no module is taken for Wine's, whatever its headers.
        WineCase{.name = "OnWindowsNoBuiltin",
                 .wine = false,
                 .wsock32 = kBuiltinForPatch,
                 .winmm = Loaded{Module::builtin, {"timeGetTime"}, FileKind::patch},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "OnWindowsForwarder",
                 .wine = false,
                 .wsock32 = Loaded{Module::file, {"patch"}, FileKind::forwarder},
                 .winmm = Loaded{Module::file, {"patch"}, FileKind::forwarder},
                 .winmmDeletable = true,
                 .lines = {kUnknown},
                 .winmmDeleted = false,
                 .loaderAsked = false},
        WineCase{.name = "OnWindowsPatch",
                 .wine = false,
                 .wsock32 = kPatchLoaded,
                 .winmm = Loaded{Module::file, {"patch"}, FileKind::patch},
                 .winmmDeletable = true,
                 .lines = {kDeleted},
                 .winmmDeleted = true,
                 .loaderAsked = true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- under Wine: the copy that the loader is given ---------------------------

struct CopyCase {
    const char* name;
    bool wine;
    bool copyFails;
    Lines lines;  // after the executable's line
    bool winmmDeleted;
};

void PrintTo(const CopyCase& c, std::ostream* out) { *out << c.name; }

class LoaderCopy : public CheckGameFolder, public ::testing::WithParamInterface<CopyCase> {};

// Under Wine the loader is given, for each library, a copy of the parts of
// the file that it maps, outside the game folder, under the library's own
// name, of the file's length, with zeros elsewhere; each copy is removed.
// Where none can be made the loader is not asked and winmm.dll stays.  On
// Windows it is given the folder's file.
TEST_P(LoaderCopy, IsWhatTheLoaderIsGiven) {
    const CopyCase& c = GetParam();
    memory::platform().underWine = c.wine;
    memory::platform().copyFails = c.copyFails;
    memory::platform().environment["WINEDLLOVERRIDES"] = "wsock32,winmm=n,b";
    writeExecutable(TarvoleExe::supported);
    addLibrary(kWsock32, {"patch"});
    addLibrary(kWinmm, {"patch"});
    // Bytes past the section's data, which no loader maps, and a length
    // past a page.
    std::string file = memory::platform().fileBytes[kWsock32] + std::string(0x1800, 'x');
    memory::platform().fileBytes[kWsock32] = file;
    std::string winmm = memory::platform().fileBytes[kWinmm];
    checkGameFolder();
    expectLibraryOutcome(kSupported, c.lines, c.winmmDeleted);

    const memory::Platform& platform = memory::platform();
    const Lines& asked = platform.librariesAsked;
    EXPECT_EQ(platform.removedCopies, c.wine ? asked : Lines{});
    if (!c.wine) EXPECT_EQ(asked, (Lines{kWsock32, kWinmm}));
    if (c.copyFails) EXPECT_EQ(asked, Lines{});
    if (c.wine && !c.copyFails) {
        ASSERT_EQ(asked.size(), 2u);
        EXPECT_EQ(asked[0].substr(asked[0].rfind('\\')), "\\wsock32.dll");
        EXPECT_EQ(asked[1].substr(asked[1].rfind('\\')), "\\winmm.dll");
        for (const std::string& copy : asked) {
            EXPECT_NE(copy.rfind(kDirectory, 0), 0u) << copy << " is in the game folder";
            EXPECT_EQ(platform.fileBytes.count(copy), 0u) << copy << " is left";
        }
        // The headers' and the section's pages; the rest zeros.
        std::string expected(file.size(), '\0');
        expected.replace(0, 0x1000, file.substr(0, 0x1000));
        EXPECT_EQ(platform.copies.at(asked[0]), expected);
        EXPECT_EQ(platform.copies.at(asked[1]), winmm);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LoaderCopy,
    ::testing::Values(
        CopyCase{"UnderWine", true, false, {kDeleted}, true},
        CopyCase{"UnderWineWithoutACopy", true, true, {kWsock32Uncopied, kWinmmUncopied}, false},
        CopyCase{"OnWindows", false, false, {kDeleted}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- under Wine: the load order that the registry gives the game ------------

const char kAppKey[] = "Software\\Wine\\AppDefaults\\tarvole.exe\\DllOverrides";
const char kDefaultKey[] = "Software\\Wine\\DllOverrides";

struct Value {
    const char* key;
    const char* name;
    const char* order;
};

struct LoadOrderCase {
    const char* name;
    std::vector<Value> values;
    bool line;  // whether the Wine line is shown
};

void PrintTo(const LoadOrderCase& c, std::ostream* out) { *out << c.name; }

class LoadOrder : public CheckGameFolder, public ::testing::WithParamInterface<LoadOrderCase> {};

// Wine's built-in stands in for the patch in this program; the line is
// left out where the registry has the game load the folder's wsock32.
TEST_P(LoadOrder, DecidesTheWineLine) {
    memory::platform().underWine = true;
    writeExecutable(TarvoleExe::supported);
    memory::platform().libraries[kWsock32] = memory::Library{{"accept"}, true, wineBuiltinImage()};
    memory::platform().fileBytes[kWsock32] = bytesOf(FileKind::patch);
    for (const Value& value : GetParam().values)
        memory::platform().userRegistry[{value.key, value.name}] = value.order;
    checkGameFolder();
    EXPECT_EQ(lines(), GetParam().line ? (Lines{kSupported, kWineBuiltin}) : Lines{kSupported});
}

// As Wine 8.0 read them for a tarvole.exe that loads wsock32.dll: the
// names "*wsock32" then "wsock32", each in the game's key and then the
// default key; the first value present decides, by the first word that
// begins with n or b.
INSTANTIATE_TEST_SUITE_P(
    Registry, LoadOrder,
    ::testing::Values(
        LoadOrderCase{"NoValue", {}, true},
        LoadOrderCase{"GameNativeBuiltin", {{kAppKey, "wsock32", "native,builtin"}}, false},
        LoadOrderCase{"GameNativeOnly", {{kAppKey, "wsock32", "native"}}, false},
        LoadOrderCase{"GameStarred", {{kAppKey, "*wsock32", "n"}}, false},
        LoadOrderCase{"DefaultNativeBuiltin", {{kDefaultKey, "wsock32", "n,b"}}, false},
        LoadOrderCase{"DefaultStarred", {{kDefaultKey, "*wsock32", "n,b"}}, false},
        LoadOrderCase{"GameBuiltinNative", {{kAppKey, "wsock32", "builtin,native"}}, true},
        LoadOrderCase{"GameDisabled", {{kAppKey, "wsock32", ""}}, true},
        LoadOrderCase{"StarredDefaultBeforePlainGame",
                      {{kAppKey, "wsock32", "n"}, {kDefaultKey, "*wsock32", "b"}},
                      true},
        LoadOrderCase{"GameBeforeDefault",
                      {{kAppKey, "*wsock32", "b"}, {kDefaultKey, "*wsock32", "n"}},
                      true},
        LoadOrderCase{"FirstValuePresentDecides",
                      {{kAppKey, "wsock32", "x"}, {kDefaultKey, "wsock32", "n"}},
                      true},
        LoadOrderCase{"SpacesAndCapitals", {{kAppKey, "wsock32", " N, b"}}, false},
        LoadOrderCase{"UnknownWordSkipped", {{kAppKey, "wsock32", "x,n"}}, false},
        LoadOrderCase{"WordReadByItsFirstLetter", {{kAppKey, "wsock32", "nb"}}, false},
        LoadOrderCase{"BuiltinWordFirst", {{kAppKey, "wsock32", "bn"}}, true},
        LoadOrderCase{"OtherLibraryOnly", {{kAppKey, "winmm", "n"}}, true},
        // The value named with the full path of the folder's library comes
        // first, in either key; another folder's does not count.
        LoadOrderCase{
            "FullPathBeforeStarred",
            {{kDefaultKey, "c:\\games\\tarvole\\WSOCK32", "n"}, {kAppKey, "*wsock32", "b"}},
            false},
        LoadOrderCase{"FullPathBuiltin",
                      {{kAppKey, "C:\\Games\\Tarvole\\wsock32", "b"}, {kAppKey, "wsock32", "n"}},
                      true},
        LoadOrderCase{
            "FullPathOfAnotherFolder", {{kAppKey, "C:\\Games\\Other\\wsock32", "n"}}, true},
        // Wine takes a value of more than 33 characters as not there.
        LoadOrderCase{"ValueOf33CharactersRead",
                      {{kAppKey, "wsock32", "native                           "}},
                      false},
        LoadOrderCase{"LongerValueTakenAsNotThere",
                      {{kAppKey, "*wsock32", "native                            "},
                       {kDefaultKey, "wsock32", "b"}},
                      true},
        LoadOrderCase{
            "OtherProgram",
            {{"Software\\Wine\\AppDefaults\\patchconfig.exe\\DllOverrides", "wsock32", "n"}},
            true}),
    [](const auto& info) { return std::string(info.param.name); });

// A load order for wsock32 in the environment holds for the game as for
// this program: where it gave this program Wine's built-in, the game's key
// in the registry does not count; where no entry names wsock32, it does.
struct EnvironmentCase {
    const char* name;
    const char* overrides;
    bool line;
};

// Load orders of other libraries only: the longest that the check reads,
// 1,023 characters, and one character more, which it takes as naming
// wsock32.
const std::string kLongestReadOverrides = std::string(1013, 'x') + "=n,b;winmm";
const std::string kTooLongOverrides = kLongestReadOverrides + ";";

void PrintTo(const EnvironmentCase& c, std::ostream* out) { *out << c.name; }

class EnvironmentOrder : public CheckGameFolder,
                         public ::testing::WithParamInterface<EnvironmentCase> {};

TEST_P(EnvironmentOrder, GoesBeforeTheRegistry) {
    memory::platform().underWine = true;
    memory::platform().environment["WINEDLLOVERRIDES"] = GetParam().overrides;
    writeExecutable(TarvoleExe::supported);
    memory::platform().libraries[kWsock32] = memory::Library{{"accept"}, true, wineBuiltinImage()};
    memory::platform().fileBytes[kWsock32] = bytesOf(FileKind::patch);
    memory::platform().userRegistry[{kAppKey, "wsock32"}] = "n";
    checkGameFolder();
    EXPECT_EQ(lines(), GetParam().line ? (Lines{kSupported, kWineBuiltin}) : Lines{kSupported});
}

INSTANTIATE_TEST_SUITE_P(
    Overrides, EnvironmentOrder,
    ::testing::Values(EnvironmentCase{"Plain", "wsock32=b", true},
                      EnvironmentCase{"AmongOthers", "mscoree,mshtml=;winmm,WSOCK32=b", true},
                      EnvironmentCase{"WithExtensionAndStar", "*wsock32.dll=b", true},
                      EnvironmentCase{"OtherLibraries", "winmm,uxtheme=n,b", false},
                      EnvironmentCase{"LongerName", "wsock32x=b", false},
                      EnvironmentCase{"NameOnlyAsOrder", "winmm=wsock32", false},
                      EnvironmentCase{"Empty", "", false},
                      EnvironmentCase{"LongestReadWithoutWsock32", kLongestReadOverrides.c_str(),
                                      false},
                      EnvironmentCase{"TooLongToRead", kTooLongOverrides.c_str(), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Under Wine the folder's own library loaded here, with no load order in
// the environment, came through the registry: the game's key may still
// give the game Wine's built-in.
TEST_F(CheckGameFolder, FolderLibraryThroughTheRegistryAndTheGamesKey) {
    memory::platform().underWine = true;
    writeExecutable(TarvoleExe::supported);
    addLibrary(kWsock32, {"patch"});
    memory::platform().userRegistry[{kDefaultKey, "wsock32"}] = "n,b";
    checkGameFolder();
    memory::platform().userRegistry[{kAppKey, "wsock32"}] = "builtin";
    checkGameFolder();
    EXPECT_EQ(lines(), (Lines{kSupported, kSupported, kWineBuiltin}));
}

// The registry is read only under Wine and only when the line is due.
TEST_F(CheckGameFolder, RegistryReadOnlyForTheWineLine) {
    writeExecutable(TarvoleExe::supported);
    addLibrary(kWsock32, {"patch"});
    memory::platform().underWine = true;
    memory::platform().environment["WINEDLLOVERRIDES"] = "wsock32=n,b";
    checkGameFolder();
    memory::platform().underWine = false;
    memory::platform().libraries[kWsock32].image = wineBuiltinImage();
    memory::platform().fileBytes[kWsock32] = bytesOf(FileKind::patch);
    checkGameFolder();
    EXPECT_EQ(memory::platform().registryReads, 0);
    EXPECT_EQ(lines(), (Lines{kSupported, kSupported, kUnknown}));
}

}  // namespace
