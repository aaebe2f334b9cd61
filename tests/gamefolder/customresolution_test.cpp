// customresolution_test.cpp: detection and activation of the custom
// resolution over byte-exact main\config.cfg files in a scratch working
// directory: which lines select the mode, the exact bytes appended, the
// failures, and that what activation writes is found by the next detection.
#include "gamefolder/customresolution.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "memory_platform.h"
#include "status_lines.h"
#include "work_folder.h"

using namespace status_lines;

namespace {

using Lines = std::vector<std::string>;

// Relative on purpose: the same constant goes to writeBytes, readBytes and pathOf, so the tests
// and their assertions name one file in the scratch folder.
const char kConfig[] = "main/config.cfg";
// What a newly created file must hold in full: 15 characters and CR LF, with no line end in front.
const char kLine[] = "set gl_mode \"6\"\r\n";

class CustomResolution : public WorkFolder {
protected:
    void SetUp() override {
        WorkFolder::SetUp();
        // The flag is a global that outlives a test. A true left over from one test would fail the
        // next one that expects false, and would let a detection that does nothing pass where true
        // is expected.
        customResolutionActive = false;
    }
    // Returns a reference to the live list, so a second call after another activation shows the
    // earlier lines as well.
    const Lines& lines() const { return memory::platform().statusLines; }
};

// --- detection -------------------------------------------------------------

struct DetectionCase {
    const char* name;
    const char* bytes;
    size_t size;  // the bytes may hold zeros
    bool found;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the type.
// Without it a failing case would be printed as raw bytes, pointers included.
void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.name; }

// The text must be a string literal: sizeof then counts its bytes with the closing zero, which the
// 1 takes off, so "" gives 0. For a pointer it would give the pointer's size.
#define CONFIG(name, text, found) \
    DetectionCase { name, text, sizeof text - 1, found }

class Detection : public CustomResolution, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(Detection, FindsALineBeginningWithThePrefix) {
    // The explicit size keeps bytes after an embedded zero, where building from the pointer alone
    // would stop.
    writeBytes(kConfig, std::string(GetParam().bytes, GetParam().size));
    detectCustomResolution();
    EXPECT_EQ(customResolutionActive, GetParam().found);
    // Detection reports nothing, even when it finds the line.
    EXPECT_TRUE(lines().empty());
}

// The match is on the 14 characters up to and including the 6, compared exactly at the start of a
// line. So the value 60 counts and a missing closing quote does no harm, while 13 characters,
// other case or a second blank fail. A tab in front is skipped but a blank is not, and a later
// line with value 3 does not undo a match. Byte 0x1A ends the text, so the line after it goes
// unseen.
INSTANTIATE_TEST_SUITE_P(
    Lines, Detection,
    ::testing::Values(CONFIG("ActivationLine", "set gl_mode \"6\"\r\n", true),
                      CONFIG("FifthLine",
                             "bind w +forward\r\nseta name \"x\"\r\n\r\n// video\r\n"
                             "set gl_mode \"6\"\r\nset vid_fullscreen \"1\"\r\n",
                             true),
                      CONFIG("ValueSixty", "set gl_mode \"60\"\r\n", true),
                      CONFIG("FollowedByComment", "set gl_mode \"6\" // custom\r\n", true),
                      CONFIG("PrefixAloneAtEnd", "a\r\nset gl_mode \"6", true),
                      CONFIG("AfterTab", "\tset gl_mode \"6\"\r\n", true),
                      CONFIG("BareLineFeeds", "a\nb\nset gl_mode \"6\"\n", true),
                      CONFIG("FirstMatchWins", "set gl_mode \"6\"\r\nset gl_mode \"3\"\r\n", true),
                      CONFIG("Empty", "", false),
                      CONFIG("OtherValue", "set gl_mode \"5\"\r\n", false),
                      CONFIG("NoQuote", "set gl_mode 6\r\n", false),
                      CONFIG("CapitalLetters", "SET GL_MODE \"6\"\r\n", false),
                      CONFIG("TwoBlanks", "set  gl_mode \"6\"\r\n", false),
                      CONFIG("LeadingBlank", " set gl_mode \"6\"\r\n", false),
                      CONFIG("CommentedOut", "//set gl_mode \"6\"\r\n", false),
                      CONFIG("ThirteenCharacters", "set gl_mode \"\r\n", false),
                      CONFIG("JoinedToAnotherLine", "seta r_mode \"3\"set gl_mode \"6\"\r\n",
                             false),
                      CONFIG("AfterEndOfFileByte", "a\r\n\x1Aset gl_mode \"6\"\r\n", false)),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomResolution, DetectionWithoutFileOrFolderKeepsTheFlagFalse) {
    detectCustomResolution();
    EXPECT_FALSE(customResolutionActive);
    // The second round has the folder but no file, which is a different open failure from a
    // missing folder.
    std::filesystem::create_directory(pathOf("main"));
    detectCustomResolution();
    EXPECT_FALSE(customResolutionActive);
    EXPECT_TRUE(lines().empty());
}

// --- activation ------------------------------------------------------------

struct ActivationCase {
    const char* name;
    // Both texts are read up to their first zero, so a case here cannot hold zero bytes as a
    // DetectionCase can.
    const char* before;
    const char* after;
};

void PrintTo(const ActivationCase& c, std::ostream* out) { *out << c.name; }

class Activation : public CustomResolution, public ::testing::WithParamInterface<ActivationCase> {};

// The file keeps every byte it had; the line lands on a line of its own, and
// a fresh detection (the next start) finds it.
TEST_P(Activation, AppendsTheLineOnALineOfItsOwn) {
    writeBytes(kConfig, GetParam().before);
    EXPECT_TRUE(activateCustomResolution());
    EXPECT_EQ(readBytes(kConfig), GetParam().after);
    EXPECT_EQ(lines(), Lines{kActivated});
    EXPECT_TRUE(customResolutionActive);

    // Activation has just set the flag. Unless it is cleared here, the last check would pass even
    // if detection found nothing.
    customResolutionActive = false;
    detectCustomResolution();
    EXPECT_TRUE(customResolutionActive) << "the next start does not see the line";
}

// The last byte decides whether CR LF goes in front: nothing is added to an empty file or after a
// line feed, with or without a CR. A lone CR does not count as a line end, so it becomes CR CR LF.
// An earlier gl_mode line stays as it is, and the new one follows it.
INSTANTIATE_TEST_SUITE_P(
    Files, Activation,
    ::testing::Values(ActivationCase{"EmptyFile", "", "set gl_mode \"6\"\r\n"},
                      ActivationCase{"EndsWithCrLf", "bind w +forward\r\n",
                                     "bind w +forward\r\nset gl_mode \"6\"\r\n"},
                      ActivationCase{"EndsWithLineFeed", "bind w +forward\n",
                                     "bind w +forward\nset gl_mode \"6\"\r\n"},
                      ActivationCase{"NoFinalLineEnd", "bind w +forward",
                                     "bind w +forward\r\nset gl_mode \"6\"\r\n"},
                      ActivationCase{"EndsWithLoneCr", "bind w +forward\r",
                                     "bind w +forward\r\r\nset gl_mode \"6\"\r\n"},
                      ActivationCase{"OtherModeSetBefore", "set gl_mode \"3\"\r\n",
                                     "set gl_mode \"3\"\r\nset gl_mode \"6\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomResolution, ActivationCreatesTheFileInAnExistingFolder) {
    std::filesystem::create_directory(pathOf("main"));
    EXPECT_TRUE(activateCustomResolution());
    EXPECT_EQ(readBytes(kConfig), kLine);
    EXPECT_EQ(lines(), Lines{kActivated});
    EXPECT_TRUE(customResolutionActive);
}

TEST_F(CustomResolution, ActivationWithoutFolderFailsAndCreatesNothing) {
    EXPECT_FALSE(activateCustomResolution());
    EXPECT_EQ(lines(), Lines{kNotActivated});
    EXPECT_FALSE(customResolutionActive);
    EXPECT_FALSE(std::filesystem::exists(pathOf("main")));

    // Once the folder is there, the next try appends the line once.
    std::filesystem::create_directory(pathOf("main"));
    EXPECT_TRUE(activateCustomResolution());
    EXPECT_EQ(readBytes(kConfig), kLine);
    EXPECT_EQ(lines(), (Lines{kNotActivated, kActivated}));
}

// A write or a flush that fails part way, as on a full disk: no part of the
// line stays (a stray "set gl" would join the line of the next activation),
// a file the activation created is removed again, and the next activation
// that can write appends the line once.
struct FailedAppendCase {
    const char* name;
    std::optional<std::string> before;  // none: no main\config.cfg
    int refuseWriteAt;
    int refuseFlushAt;
};

void PrintTo(const FailedAppendCase& c, std::ostream* out) { *out << c.name; }

class FailedAppend : public CustomResolution,
                     public ::testing::WithParamInterface<FailedAppendCase> {};

TEST_P(FailedAppend, LeavesTheFileAsItWas) {
    const FailedAppendCase& c = GetParam();
    std::filesystem::create_directory(pathOf("main"));
    if (c.before) writeBytes(kConfig, *c.before);
    memory::platform().refuseWriteAt = c.refuseWriteAt;
    memory::platform().refuseFlushAt = c.refuseFlushAt;
    EXPECT_FALSE(activateCustomResolution());
    EXPECT_EQ(lines(), Lines{kNotActivated});
    EXPECT_FALSE(customResolutionActive);
    EXPECT_EQ(std::filesystem::exists(pathOf(kConfig)), c.before.has_value());
    if (c.before) EXPECT_EQ(readBytes(kConfig), *c.before);
    EXPECT_EQ(memory::platform().locksHeld, 0);

    memory::platform().refuseWriteAt = -1;
    memory::platform().refuseFlushAt = -1;
    EXPECT_TRUE(activateCustomResolution());
    EXPECT_EQ(readBytes(kConfig), c.before.value_or("") + kLine);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedAppend,
    ::testing::Values(FailedAppendCase{"WriteInAFile", "bind w +forward\r\n", 0, -1},
                      FailedAppendCase{"FlushOfAFile", "bind w +forward\r\n", -1, 0},
                      FailedAppendCase{"WriteInACreatedFile", std::nullopt, 0, -1},
                      FailedAppendCase{"FlushOfACreatedFile", std::nullopt, -1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

#ifndef _WIN32
// Another copy removes main\config.cfg after this one opened it, before
// this one has its lock: nothing is written into the removed file, and
// the activation is reported as failed.  (Windows removes no open file.)
TEST_F(CustomResolution, FileRemovedBeforeTheLockIsNotWritten) {
    std::filesystem::create_directory(pathOf("main"));
    writeBytes(kConfig, "bind w +forward\r\n");
    memory::platform().removedAtFirstLock = kConfig;
    EXPECT_FALSE(activateCustomResolution());
    EXPECT_EQ(lines(), Lines{kNotActivated});
    EXPECT_FALSE(std::filesystem::exists(pathOf(kConfig)));
    EXPECT_EQ(memory::platform().locksHeld, 0);
}

// A file that opens but whose bytes cannot be written: the activation has
// not happened, so it is reported as failed and the flag stays false.
TEST_F(CustomResolution, FailedWriteIsAFailedActivation) {
    std::filesystem::create_directory(pathOf("main"));
    std::filesystem::create_symlink("/dev/full", pathOf(kConfig));
    EXPECT_FALSE(activateCustomResolution());
    EXPECT_EQ(lines(), Lines{kNotActivated});
    EXPECT_FALSE(customResolutionActive);
}
#endif

}  // namespace
