// installation_test.cpp: checkGameFolder over the in-memory loader, with
// real tarvole.exe images in a scratch working directory: the line of each
// executable, the lines of each library state in their order, the release of
// winmm.dll before its deletion, and library paths at the edge of MAX_PATH.
#include "gamefolder/installation.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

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

    Lines expected{kUnrecognised};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(memory::platform().deletedFiles, c.winmmDeleted ? Lines{kWinmm} : Lines{});
    EXPECT_TRUE(memory::platform().openLibraries.empty()) << "a library was left open";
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

// A directory of `length` characters.
std::string directoryOf(size_t length) {
    std::string directory = "C:\\";
    while (directory.size() < length) directory += (directory.size() % 9 == 0) ? '\\' : 'd';
    directory.back() = 'e';
    return directory;
}

struct DirectoryCase {
    const char* name;
    size_t length;
    bool wsock32Fits;
    bool winmmFits;
};

void PrintTo(const DirectoryCase& c, std::ostream* out) { *out << c.name; }

class DirectoryLength : public CheckGameFolder,
                        public ::testing::WithParamInterface<DirectoryCase> {};

// Both libraries are patch libraries, so a library that is checked shows by
// its lines: nothing for the proxy, the deletion for winmm.dll.  Libraries
// also wait at the paths cut to MAX_PATH, which must never be opened.
TEST_P(DirectoryLength, ChecksExactlyTheLibrariesWhosePathFits) {
    const DirectoryCase& c = GetParam();
    std::string directory = directoryOf(c.length);
    ASSERT_EQ(directory.size(), c.length);
    memory::platform().currentDirectory = directory;
    std::string wsock32 = directory + "\\wsock32.dll";
    std::string winmm = directory + "\\winmm.dll";
    addLibrary(wsock32, {"patch"});
    addLibrary(winmm, {"patch"});
    addLibrary(wsock32.substr(0, 259), {"patch"});
    addLibrary(winmm.substr(0, 259), {"patch"});
    addLibrary(directory.substr(0, 248) + "\\winmm.dll", {"patch"});
    writeExecutable(TarvoleExe::supported);

    checkGameFolder();

    Lines expected{kSupported};
    if (!c.wsock32Fits) expected.push_back("WSOCK32.DLL not checked: working folder path too long");
    expected.push_back(c.winmmFits ? kDeleted
                                   : "WINMM.DLL not checked: working folder path too long");
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(memory::platform().deletedFiles, c.winmmFits ? Lines{winmm} : Lines{});
}

INSTANTIATE_TEST_SUITE_P(Lengths, DirectoryLength,
                         ::testing::Values(DirectoryCase{"Short", 20, true, true},
                                           DirectoryCase{"Fills259WithWsock32", 247, true, true},
                                           DirectoryCase{"Fills259WithWinmm", 248, false, true},
                                           DirectoryCase{"PastTheCapacity", 249, false, false},
                                           DirectoryCase{"FarTooLong", 400, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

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

}  // namespace
