// settings_test.cpp: the line reader, the loading and the writing of
// patch.cfg over byte-exact files in a fresh working directory.
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "folder_rights.h"
#include "memory_platform.h"
#include "settings_folder.h"
#include "status_lines.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

using namespace settings_test;
using namespace std::string_literals;
using namespace status_lines;

namespace {

// Every line readConfigLine gives for `bytes`, up to its first 0, and the
// results of three more calls after it.
std::vector<std::string> readLines(const std::string& bytes, std::vector<int>* after = nullptr) {
    writeBytes("lines.txt", bytes);
    std::vector<std::string> lines;
    FILE* stream = std::fopen("lines.txt", "rb");
    char line[kConfigLineSize];
    int length;
    while ((length = readConfigLine(stream, line)) > 0) {
        EXPECT_LE(length, kConfigLineSize - 1);
        EXPECT_EQ(line[length], 0);
        lines.emplace_back(line, static_cast<size_t>(length));
    }
    EXPECT_EQ(line[0], 0);
    for (int again = 0; again < 3 && after != nullptr; ++again)
        after->push_back(readConfigLine(stream, line));
    std::fclose(stream);
    return lines;
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

class ReadConfigLineTest : public SettingsFolderTest,
                           public ::testing::WithParamInterface<LineCase> {};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

TEST_P(ReadConfigLineTest, Lines) { EXPECT_EQ(readLines(GetParam().bytes), GetParam().lines); }

// The end of the file and a 0x1A end the input for good; a 0xFF before a
// line only ends this call, the caller stops there.
TEST_F(SettingsFolderTest, EndOfInputStays) {
    std::vector<int> after;
    readLines("ab\r\n", &after);
    EXPECT_EQ(after, (std::vector<int>{0, 0, 0}));
    after.clear();
    readLines("ab\x1a\ncd\r\nef\r\n", &after);
    EXPECT_EQ(after, (std::vector<int>{0, 0, 0}));
    after.clear();
    readLines(
        "ab\r\n\xff"
        "cd\r\n",
        &after);
    EXPECT_EQ(after, (std::vector<int>{2, 0, 0}));
}

const std::string k120 = std::string(120, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadConfigLineTest,
    ::testing::Values(LineCase{"Empty", "", {}},
                      LineCase{"OnlyControlBytes", "\r\n\t\x01\x1f\n", {}},
                      LineCase{"LineEndsAlike", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
                      LineCase{"EmptyLinesSkipped", "a\r\n\r\n\n\r\rb\r\n", {"a", "b"}},
                      LineCase{"LeadingControlDroppedBlankKept", "\t\x01 x y\n", {" x y"}},
                      LineCase{"ControlBytesKeptInside",
                               "a\tb\x01"s
                               "c\0d\n"s,
                               {"a\tb\x01"s
                                "c\0d"s}},
                      LineCase{"CutAt99", k120 + "\nnext\n", {std::string(99, 'x'), "next"}},
                      LineCase{"Exactly99", std::string(99, 'y') + "\n", {std::string(99, 'y')}},
                      LineCase{"FfInsideEndsLine",
                               "ab\xff"
                               "cd\n",
                               {"ab", "cd"}},
                      LineCase{"FfBeforeLineEndsInput",
                               "ab\n\xff"
                               "cd\n",
                               {"ab"}},
                      LineCase{"Utf16BomEndsInput",
                               "\xff\xfe"
                               "a\0b\0"s,
                               {}},
                      LineCase{"CtrlZEndsInputForGood",
                               "ab\x1a"
                               "cd\nef\n",
                               {"ab"}},
                      LineCase{"CtrlZAtLineStart", "ab\r\n\x1a\r\ncd\r\n", {"ab"}},
                      LineCase{"HighBytesKept", "\xc3\xa9t\xe9\n", {"\xc3\xa9t\xe9"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return info.param.name; });

// One setting changed from the defaults.
struct Change {
    int32_t PatchSettings::*member;
    int32_t value;
};

struct LoadCase {
    const char* name;
    std::string bytes;
    std::vector<Change> changes;
};

class LoadSettingsTest : public SettingsFolderTest,
                         public ::testing::WithParamInterface<LoadCase> {};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

TEST_P(LoadSettingsTest, Fields) {
    writeBytes("patch.cfg", GetParam().bytes);
    PatchSettings expected;
    for (const Change& change : GetParam().changes) expected.*change.member = change.value;

    loadSettings();

    EXPECT_EQ(describe(patchSettings), describe(expected));
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kRead});
}

using P = PatchSettings;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadSettingsTest,
    ::testing::Values(
        LoadCase{"Empty", "", {}}, LoadCase{"Tab", "maxfps\t120\r\n", {{&P::maxfps, 120}}},
        LoadCase{"EqualsSignJoinsKey", "maxfps=120\r\n", {}},
        LoadCase{"CapitalKey", "MAXFPS 120\r\nMaxfps 7\r\n", {}},
        LoadCase{"PrefixAndLongerKey", "maxfp 5\r\nmaxfpss 6\r\n", {}},
        LoadCase{"LeadingBlankEmptyKey", " maxfps 120\r\n", {}},
        LoadCase{"LeadingTabDropped", "\tmaxfps 120\r\n", {{&P::maxfps, 120}}},
        LoadCase{"KeyAlone", "maxfps\r\nchatlines   \r\n", {{&P::maxfps, 0}, {&P::chatlines, 0}}},
        LoadCase{"HighByteSeparates", "maxfps\xe9 120\r\n", {{&P::maxfps, 120}}},
        LoadCase{"SeparatorRun", "maxfps \t\x01\xa0\xff", {{&P::maxfps, 0}}},
        LoadCase{"ControlByteSeparates",
                 "maxfps\x01"
                 "55\r\n",
                 {{&P::maxfps, 55}}},
        LoadCase{"TextAfterNumber", "maxfps 120 fps\r\n", {{&P::maxfps, 120}}},
        LoadCase{"Word", "maxfps fast\r\n", {{&P::maxfps, 0}}},
        LoadCase{"Signs",
                 "maxfps -5\r\ndlrate +7\r\nchatlines --3\r\n",
                 {{&P::maxfps, -5}, {&P::dlrate, 7}, {&P::chatlines, 0}}},
        LoadCase{"ZeroByteEndsValue",
                 "maxfps 1\0"
                 "2\r\nchatlines \0"
                 "9\r\n"s,
                 {{&P::maxfps, 1}, {&P::chatlines, 0}}},
        // A zero byte ends the key like a blank; only in the gap before the
        // value does it end the line.
        LoadCase{"ZeroByteEndsKey", "maxfps\0 120\r\n"s, {{&P::maxfps, 120}}},
        LoadCase{"RepeatedKeyLaterWins", "maxfps 1\r\nmaxfps 2\r\n", {{&P::maxfps, 2}}},
        LoadCase{"LineEnds",
                 "enable 0\rwidth 800\nheight 600\r\n\r\n\nchatlines 12",
                 {{&P::enable, 0}, {&P::width, 800}, {&P::height, 600}, {&P::chatlines, 12}}},
        LoadCase{"Utf8Bom", "\xef\xbb\xbfmaxfps 120\r\nchatlines 12\r\n", {{&P::chatlines, 12}}},
        LoadCase{"Utf16Bom",
                 "\xff\xfem\0a\0x\0f\0p\0s\0 \0"
                 "1\0\r\0\n\0"s,
                 {}},
        LoadCase{"FfInsideLine",
                 "maxfps 12\xff"
                 "chatlines 9\r\n",
                 {{&P::maxfps, 12}, {&P::chatlines, 9}}},
        LoadCase{"FfEndsFile",
                 "maxfps 12\r\n\xff"
                 "chatlines 9\r\n",
                 {{&P::maxfps, 12}}},
        LoadCase{"CtrlZEndsFile",
                 "maxfps 12\x1a"
                 "3\r\nchatlines 9\r\n",
                 {{&P::maxfps, 12}}},
        // The digits start at character 98: only "12" is within the 99 kept.
        LoadCase{"CutAt99",
                 "maxfps" + std::string(91, ' ') + "12345\r\nchatlines 9\r\n",
                 {{&P::maxfps, 12}, {&P::chatlines, 9}}},
        LoadCase{"Saturation",
                 "maxfps 99999999999\r\ndlrate -99999999999\r\nchatlines 2147483648\r\n"
                 "consolewidth -2147483648\r\nwidth 2147483647\r\nheight "
                 "000000000000000000004294967296\r\n",
                 {{&P::maxfps, INT32_MAX},
                  {&P::dlrate, INT32_MIN},
                  {&P::chatlines, INT32_MAX},
                  {&P::consolewidth, INT32_MIN},
                  {&P::width, INT32_MAX},
                  {&P::height, INT32_MAX}}},
        LoadCase{"AllKeysAnyOrder",
                 "blockf12 14\ndlrate 13\nautofov 12\nmaxfps 11\nshowgun 10\n"
                 "seethrugraph 9\nmenudarken 8\nchatlines 7\nconsolewidth 6\n"
                 "consoleoverlay 5\nconsolenoback 4\nheight 3\nwidth 2\nenable 1\nunknown 5\n",
                 {{&P::enable, 1},
                  {&P::width, 2},
                  {&P::height, 3},
                  {&P::consolenoback, 4},
                  {&P::consoleoverlay, 5},
                  {&P::consolewidth, 6},
                  {&P::chatlines, 7},
                  {&P::menudarken, 8},
                  {&P::seethrugraph, 9},
                  {&P::showgun, 10},
                  {&P::maxfps, 11},
                  {&P::autofov, 12},
                  {&P::dlrate, 13},
                  {&P::blockf12, 14}}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

const char kOldFile[] = "maxfps 144\r\n";

class SettingsFileTest : public SettingsFolderTest {
protected:
    // A save that fails: patch.cfg keeps its old bytes, nothing is left
    // beside it, and `line` is the one status line.
    void saveFailsKeepingTheOldFile(const char* line) {
        EXPECT_FALSE(saveSettings());
        EXPECT_EQ(readBytes("patch.cfg"), kOldFile);
        EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
        EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{line});
    }
};

TEST_F(SettingsFileTest, MissingFileKeepsDefaultsSilently) {
    loadSettings();
    EXPECT_EQ(describe(patchSettings), describe(PatchSettings()));
    EXPECT_TRUE(memory::platform().statusLines.empty());
}

const char kDefaultFile[] =
    "enable 1\r\nwidth 0\r\nheight 0\r\nconsolenoback 0\r\nconsoleoverlay 4\r\n"
    "consolewidth 126\r\nchatlines 8\r\nmenudarken 0\r\nseethrugraph 0\r\nshowgun 0\r\n"
    "maxfps 90\r\nautofov 1\r\ndlrate 0\r\nblockf12 0\r\n";

TEST_F(SettingsFileTest, WritesTheFourteenLinesAndCreatesTheFile) {
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWritten});
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
}

TEST_F(SettingsFileTest, ReplacesALongerFileWhole) {
    writeBytes("patch.cfg", std::string(kDefaultFile) + std::string(4000, '#'));
    patchSettings.maxfps = -5;
    patchSettings.dlrate = INT32_MIN;
    patchSettings.width = INT32_MAX;
    EXPECT_TRUE(saveSettings());
    std::string expected = kDefaultFile;
    expected.replace(expected.find("maxfps 90"), 9, "maxfps -5");
    expected.replace(expected.find("dlrate 0"), 8, "dlrate -2147483648");
    expected.replace(expected.find("width 0"), 7, "width 2147483647");
    EXPECT_EQ(readBytes("patch.cfg"), expected);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
}

// What is written reads back as the same record, extremes included.
TEST_F(SettingsFileTest, RoundTrip) {
    int32_t value = INT32_MIN;
    for (const Field& f : fields()) {
        patchSettings.*f.member = value;
        value = value / 3 + 1234567;
    }
    PatchSettings written = patchSettings;
    ASSERT_TRUE(saveSettings());
    patchSettings = PatchSettings();
    loadSettings();
    EXPECT_EQ(describe(patchSettings), describe(written));
}

// A step of the rewrite that fails puts the overwritten bytes back and the
// old length again: a longer old file (the cut refused) and a shorter one
// (grown by the write, then the cut refused).
TEST_F(SettingsFileTest, RefusedLengthPutsTheOldFileBack) {
    for (const std::string& old :
         {std::string(kDefaultFile) + std::string(4000, '#') + "\r\n", std::string(kOldFile)}) {
        SCOPED_TRACE(old.size());
        memory::reset();
        writeBytes("patch.cfg", old);
        patchSettings.dlrate = INT32_MIN;
        memory::platform().refuseLengthAt = 0;
        // The longer one is rewritten in place only where it cannot be
        // replaced.
        memory::platform().refuseReplacementAt = 0;
        EXPECT_FALSE(saveSettings());
        EXPECT_EQ(readBytes("patch.cfg"), old);
        EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
        EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
    }
}

// The new file is written and cut under the file's lock.
TEST_F(SettingsFileTest, RewritesUnderTheLock) {
    writeBytes("patch.cfg", std::string(kDefaultFile) + "more\r\n");
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
    using Length = std::pair<long, bool>;
    EXPECT_EQ(memory::platform().lengthsSet,
              std::vector<Length>{Length(long(sizeof kDefaultFile - 1), true)});
    EXPECT_EQ(memory::platform().locksHeld, 0);
}

// Another copy creates patch.cfg between this one's two opens: the
// exclusive creation fails and that file is rewritten in place.
TEST_F(SettingsFileTest, RivalCopyCreatedTheFileMeanwhile) {
    memory::platform().createdMeanwhile = std::string(kOldFile) + std::string(500, '#');
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWritten});
}

// A player's notes, longer than the fourteen lines, in front of old setting
// lines: a tail of them left behind the new lines would override some of
// the new values and keep the others.
const std::string kNotesThenSettings =
    "# my notes\r\n" + std::string(400, '#') + "\r\nmaxfps 60\r\nchatlines 8\r\n";

// What `bytes` read as in patch.cfg, from the defaults; none: no file.
std::string readAsSettings(const std::optional<std::string>& bytes) {
    std::remove("patch.cfg");
    if (bytes) writeBytes("patch.cfg", *bytes);
    patchSettings = PatchSettings();
    loadSettings();
    return describe(patchSettings);
}

struct StopCase {
    const char* name;
    std::optional<std::string> old;  // none: no patch.cfg
    int refuseLengthAt;              // the nth length set refused, or -1
    bool written;
};

void PrintTo(const StopCase& c, std::ostream* out) { *out << c.name; }

class StopTest : public SettingsFileTest, public ::testing::WithParamInterface<StopCase> {};

// A process stopped (killed) just before any call of the save to the file
// leaves patch.cfg as that call finds it: it must read as the old settings
// or the new ones, never as a mix; the file ends as the new lines or, when
// the save fails, as the old bytes.
TEST_P(StopTest, EveryStepReadsAsOldOrNew) {
    const StopCase& c = GetParam();
    // Leaves the old bytes in patch.cfg.
    const std::string oldSettings = readAsSettings(c.old);
    patchSettings = PatchSettings();
    patchSettings.maxfps = 144;
    patchSettings.chatlines = 16;
    patchSettings.dlrate = 50;
    const PatchSettings saved = patchSettings;
    memory::platform().refuseLengthAt = c.refuseLengthAt;

    EXPECT_EQ(saveSettings(), c.written);

    std::vector<std::optional<std::string>> stops = memory::platform().fileAtCalls;
    stops.push_back(std::filesystem::exists("patch.cfg")
                        ? std::optional<std::string>(readBytes("patch.cfg"))
                        : std::nullopt);
    EXPECT_GE(stops.size(), 4u);
    for (size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i) + ": " + stops[i].value_or("(no file)"));
        std::string settings = readAsSettings(stops[i]);
        EXPECT_TRUE(settings == oldSettings || settings == describe(saved)) << settings;
    }
    std::string newFile = kDefaultFile;
    newFile.replace(newFile.find("chatlines 8"), 11, "chatlines 16");
    newFile.replace(newFile.find("maxfps 90"), 9, "maxfps 144");
    newFile.replace(newFile.find("dlrate 0"), 8, "dlrate 50");
    EXPECT_EQ(stops.back(), c.written ? newFile : c.old);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopTest,
    ::testing::Values(StopCase{"NotesLongerThanTheNewLines", kNotesThenSettings, -1, true},
                      StopCase{"CutRefused", kNotesThenSettings, 0, false},
                      // Zero bytes added after a last line without a line end, a number
                      // and a key alone.
                      StopCase{"ShorterEndingInANumber", "chatlines 8\r\nmaxfps 60", -1, true},
                      StopCase{"ShorterEndingInAKey", "chatlines 8\r\nmaxfps", -1, true},
                      StopCase{"ExtensionRefused", "chatlines 8\r\nmaxfps 60", 0, false},
                      // Text mode: CR LF pairs, a lone CR, and a 0x1A after which nothing is read.
                      StopCase{"CtrlZHidesTheRest",
                               "maxfps 60\r\r\n\x1a"
                               "chatlines 3\r\n" +
                                   std::string(300, '#'),
                               -1, true},
                      StopCase{"NoFile", std::nullopt, -1, true},
                      StopCase{"NoFileExtensionRefused", std::nullopt, 0, false}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return info.param.name; });

// A write that fails part way: the old bytes come back, a longer old file
// and a shorter one (extended first) alike.
TEST_F(SettingsFileTest, WriteFailingPartWayPutsTheOldFileBack) {
    for (const std::string& old : {kNotesThenSettings, std::string(kOldFile)}) {
        SCOPED_TRACE(old.size());
        memory::reset();
        writeBytes("patch.cfg", old);
        memory::platform().refuseWriteAt = 0;
        EXPECT_FALSE(saveSettings());
        EXPECT_EQ(readBytes("patch.cfg"), old);
        EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
    }
}

// "Written" only once the new bytes have gone to the disk: the flush comes
// before the line, with the new file, and a file that cannot go to the
// disk is a failed save that puts the old bytes back and flushes them.
TEST_F(SettingsFileTest, FlushToTheDiskBeforeTheOutcome) {
    writeBytes("patch.cfg", kOldFile);
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(memory::platform().flushes, std::vector<size_t>{0});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWritten});
    std::string saved = readBytes("patch.cfg");
    // The bytes as the flush found them, the file's last call but unlockFile.
    const auto& calls = memory::platform().fileAtCalls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], saved);
}

// A lock that another process holds past its bound: the save writes
// nothing and fails; the start-up read takes the shared lock, and past
// its bound reads the file as it is.
TEST_F(SettingsFileTest, LockHeldElsewhere) {
    writeBytes("patch.cfg", kOldFile);
    memory::platform().refuseLockAt = 0;
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kOldFile);
    EXPECT_EQ(memory::platform().writes, 0);
    EXPECT_EQ(memory::platform().locksHeld, 0);
    EXPECT_EQ(memory::platform().locksTaken, std::vector<bool>{false});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});

    memory::reset();
    memory::platform().refuseLockAt = 0;
    loadSettings();
    EXPECT_EQ(memory::platform().locksTaken, std::vector<bool>{true});
    EXPECT_EQ(memory::platform().locksHeld, 0);
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kRead});
}

TEST_F(SettingsFileTest, FailedFlushPutsTheOldFileBack) {
    writeBytes("patch.cfg", kOldFile);
    memory::platform().refuseFlushAt = 0;
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kOldFile);
    EXPECT_EQ(memory::platform().flushes, (std::vector<size_t>{0, 0}));
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
}

// A file this save created and could not fill is emptied and, while the
// lock is still held, removed.  (Windows keeps the name of a file whose
// removal waits for its handles to close.)
TEST_F(SettingsFileTest, CreatedFileRemovedUnderTheLock) {
    memory::platform().refuseWriteAt = 0;
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(folderContents(), std::vector<std::string>{});
    EXPECT_EQ(memory::platform().removals, std::vector<bool>{true});
#ifndef _WIN32
    EXPECT_EQ(memory::platform().fileAtCalls.back(), std::nullopt);
#endif
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
}

#ifndef _WIN32
// An editor renames its file over the one this save created while the save
// fails to fill it: the editor's file is another's, and stays whole.
TEST_F(SettingsFileTest, FileRenamedOverTheCreatedOneStays) {
    memory::platform().refuseWriteAt = 0;
    memory::platform().renamedOver = kOldFile;
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kOldFile);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
    EXPECT_EQ(memory::platform().removals, std::vector<bool>{false});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
}
#endif

// Every byte is written when the close fails: the save has succeeded, and
// a file it created stays.
TEST_F(SettingsFileTest, FailedCloseAfterTheWrite) {
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "patch.cfg there" : "patch.cfg created");
        memory::reset();
        std::remove("patch.cfg");
        if (existing) writeBytes("patch.cfg", kNotesThenSettings);
        memory::platform().closeFails = true;
        EXPECT_TRUE(saveSettings());
        EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
        EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWritten});
    }
}

// The whole old file is kept to be put back where it is rewritten in place;
// in a folder that takes no new files, where a long file cannot be
// replaced, one longer than the 64 KiB that a save keeps is left as it is.
// Elsewhere it is replaced whole.
TEST_F(SettingsFileTest, LongestOldFile) {
    for (bool newFiles : {false, true}) {
        for (size_t size : {size_t(65536), size_t(65537)}) {
            SCOPED_TRACE(std::to_string(size) + (newFiles ? "" : ", no new files"));
            memory::reset();
            if (!newFiles) memory::platform().refuseReplacementAt = 0;
            const std::string old = std::string(size - 2, '#') + "\r\n";
            writeBytes("patch.cfg", old);
            bool fits = size <= 65536 || newFiles;
            EXPECT_EQ(saveSettings(), fits);
            EXPECT_EQ(readBytes("patch.cfg"), fits ? std::string(kDefaultFile) : old);
            EXPECT_EQ(memory::platform().statusLines,
                      std::vector<std::string>{fits ? kWritten : kWriteFailed});
            EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
        }
    }
}

struct ReplaceCase {
    const char* name;
    size_t oldSize;
    int refuseReplacementAt;
    int refuseWriteAt;
    int refusePlaceAt;
    bool replaced;  // a replacement was made
    const char* line;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }

class ReplaceTest : public SettingsFileTest, public ::testing::WithParamInterface<ReplaceCase> {};

// An old file of more than a page is replaced by a new file, filled and
// sent to the disk before it takes the name, and the old file is never
// written; one of a page is rewritten in place; where no replacement can
// be made, a long file is rewritten in place too.  A replace that fails
// leaves the old bytes and nothing beside them.  At every call the file
// reads as the old settings or the new ones.
TEST_P(ReplaceTest, LongFileReplacedWhole) {
    const ReplaceCase& c = GetParam();
    const std::string old =
        "maxfps 60\r\n" + std::string(c.oldSize - 26, '#') + "\r\nchatlines 3\r\n";
    ASSERT_EQ(old.size(), c.oldSize);
    const std::string oldSettings = readAsSettings(old);
    patchSettings = PatchSettings();
    memory::reset();
    memory::platform().refuseReplacementAt = c.refuseReplacementAt;
    memory::platform().refuseWriteAt = c.refuseWriteAt;
    memory::platform().refusePlaceAt = c.refusePlaceAt;
    bool written = c.line == std::string(kWritten);

    EXPECT_EQ(saveSettings(), written);

    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{c.line});
    EXPECT_EQ(readBytes("patch.cfg"), written ? std::string(kDefaultFile) : old);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
    EXPECT_EQ(memory::platform().replacements.size(), c.oldSize > 4096 ? 1u : 0u);
    EXPECT_EQ(memory::platform().placings, c.replaced && c.refuseWriteAt < 0 ? 1 : 0);
    EXPECT_EQ(memory::platform().locksHeld, 0);
    std::vector<std::optional<std::string>> stops = memory::platform().fileAtCalls;
    for (size_t i = 0; i < stops.size(); ++i) {
        SCOPED_TRACE("stop " + std::to_string(i));
        std::string settings = readAsSettings(stops[i]);
        EXPECT_TRUE(settings == oldSettings || settings == describe(PatchSettings())) << settings;
        if (c.replaced) EXPECT_EQ(stops[i], old) << "the old file is written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(ReplaceCase{"OnePage", 4096, -1, -1, -1, false, kWritten},
                      ReplaceCase{"OneByteMore", 4097, -1, -1, -1, true, kWritten},
                      ReplaceCase{"HundredThousandBytes", 100000, -1, -1, -1, true, kWritten},
                      ReplaceCase{"NoNewFiles", 5000, 0, -1, -1, false, kWritten},
                      ReplaceCase{"ReplacementNotFilled", 5000, -1, 0, -1, true, kWriteFailed},
                      ReplaceCase{"FileHeldOpen", 5000, -1, -1, 0, true, kInUse}),
    [](const ::testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// A folder entry named patch.cfg that is no file: refused on the open.
// Windows reports a directory as access denied, POSIX as another error.
TEST_F(SettingsFileTest, PatchCfgIsAFolder) {
    std::filesystem::create_directory("patch.cfg");
    EXPECT_FALSE(saveSettings());
    EXPECT_TRUE(std::filesystem::is_directory("patch.cfg"));
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});
#ifdef _WIN32
    const char* expected = kAccessDenied;
#else
    const char* expected = kWriteFailed;
#endif
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{expected});
}

#ifndef _WIN32
// The file may grow no further than 64 bytes, as on a full disk: the write
// fails with EFBIG once it passes that, on a real file (SIGXFSZ ignored).
// Restored when the test ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

// A write that fails part way: the old bytes come back and the file its old
// length; a file the save created is gone again.
TEST_F(SettingsFileTest, FailedWriteOnAFullDisk) {
    writeBytes("patch.cfg", kOldFile);
    {
        FileSizeLimit full(64);
        saveFailsKeepingTheOldFile(kWriteFailed);
    }

    std::remove("patch.cfg");
    memory::reset();
    {
        FileSizeLimit full(64);
        EXPECT_FALSE(saveSettings());
    }
    EXPECT_EQ(folderContents(), std::vector<std::string>{});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWriteFailed});
}
#endif

// Write permission is what these need; an administrator has it anyway.
bool writableDespite(const char* name) {
    FILE* file = std::fopen(name, "r+b");
    if (file != nullptr) std::fclose(file);
    return file != nullptr;
}

TEST_F(SettingsFileTest, ReadOnlyFileIsLeftAsItWas) {
    writeBytes("patch.cfg", kOldFile);
    std::filesystem::permissions("patch.cfg", std::filesystem::perms::owner_read);
    if (writableDespite("patch.cfg")) GTEST_SKIP() << "read-only files are writable for this user";
    saveFailsKeepingTheOldFile(kAccessDenied);
}

// Another copy removes the file that this one opened, before this one has
// its lock: the save goes into the name's new file, not into the removed
// one.  (Windows removes no open file, so there it is saved in place.)
TEST_F(SettingsFileTest, FileRemovedBeforeTheLockIsOpenedAgain) {
    writeBytes("patch.cfg", kOldFile);
    memory::platform().removedAtFirstLock = "patch.cfg";
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kWritten});
    EXPECT_EQ(memory::platform().locksHeld, 0);
}

// An open refused because another program holds patch.cfg open without
// sharing it is told apart from a denial: rights would not help.
TEST_F(SettingsFileTest, FileInUseIsToldApartFromADenial) {
    writeBytes("patch.cfg", kOldFile);
    std::filesystem::permissions("patch.cfg", std::filesystem::perms::owner_read);
    if (writableDespite("patch.cfg")) GTEST_SKIP() << "read-only files are writable for this user";
    memory::platform().openInUse = true;
    saveFailsKeepingTheOldFile(kInUse);
}

// A folder that takes no new files: a writable patch.cfg is still saved in
// place, a missing one cannot be created.
TEST_F(SettingsFileTest, FolderWithoutWriteAccess) {
    writeBytes("patch.cfg", std::string(kDefaultFile) + std::string(100, '#'));
    folder_rights::takeNoNewFiles(".");
    FILE* probe = std::fopen("probe", "wb");
    if (probe != nullptr) {
        std::fclose(probe);
        std::remove("probe");
        GTEST_SKIP() << "read-only folders are writable for this user";
    }
    EXPECT_TRUE(saveSettings());
    EXPECT_EQ(readBytes("patch.cfg"), kDefaultFile);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"patch.cfg"});

    folder_rights::giveBackNewFiles(".");
    std::remove("patch.cfg");
    folder_rights::takeNoNewFiles(".");
    memory::reset();
    EXPECT_FALSE(saveSettings());
    EXPECT_EQ(folderContents(), std::vector<std::string>{});
    EXPECT_EQ(memory::platform().statusLines, std::vector<std::string>{kAccessDenied});
}

}  // namespace
