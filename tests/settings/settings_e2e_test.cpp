// settings_e2e_test.cpp: the settings in the real patchconfig.exe under
// Wine: what the dialog shows from patch.cfg, what Apply writes and
// reports, the failures of the write, Exit, the Activate box, and what a
// save keeps of the file and the folder as players set them up.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "call_hold.h"
#include "file_access.h"
#include "folder_rights.h"
#include "harness.h"
#include "resource.h"
#include "status_lines.h"

using namespace status_lines;

namespace {

using harness::Program;

// The fourteen lines as the program writes them: the given size and
// otherwise the defaults.
std::string defaultFile(uint32_t width, uint32_t height) {
    return "enable 1\r\nwidth " + std::to_string(width) + "\r\nheight " + std::to_string(height) +
           "\r\nconsolenoback 0\r\nconsoleoverlay 4\r\nconsolewidth 126\r\nchatlines 8\r\n"
           "menudarken 0\r\nseethrugraph 0\r\nshowgun 0\r\nmaxfps 90\r\nautofov 1\r\n"
           "dlrate 0\r\nblockf12 0\r\n";
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class SettingsProgramTest : public harness::GameFolderTest {
protected:
    uint32_t selectedKey() {
        return harness::entryData(program, IDC_RESOLUTION,
                                  harness::selectedEntry(program, IDC_RESOLUTION));
    }
    std::string lastLine() {
        std::vector<std::string> lines = harness::statusLines(program);
        return lines.empty() ? "<none>" : lines.back();
    }
    std::vector<std::string> linesSince(size_t count) {
        std::vector<std::string> lines = harness::statusLines(program);
        return std::vector<std::string>(lines.begin() + static_cast<long>(count), lines.end());
    }
    // Makes patch.cfg read-only; false when this user may write it anyway
    // (an administrator, or root under Wine).
    bool makeReadOnly() {
        std::string path = folder + "\\patch.cfg";
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return true;
        CloseHandle(file);
        return false;
    }
};

TEST_F(SettingsProgramTest, ShowsTheValuesOfPatchCfg) {
    harness::writeFile(folder, "patch.cfg",
                       "enable 2\r\nmaxfps -5\r\nconsoleoverlay 100\r\nconsolewidth 200\r\n"
                       "chatlines 12\r\ndlrate 50\r\nautofov 0\r\nshowgun 2\r\nmenudarken 1\r\n"
                       "blockf12 -1\r\n");
    harness::start(program, folder);
    EXPECT_EQ(lastLine(), kRead);
    EXPECT_EQ(harness::text(program, IDC_MAXFPS), "4294967291");
    EXPECT_EQ(harness::text(program, IDC_CONSOLEOVERLAY), "100");
    EXPECT_EQ(harness::text(program, IDC_CONSOLEWIDTH), "200");
    EXPECT_EQ(harness::text(program, IDC_CHATLINES), "12");
    EXPECT_EQ(harness::text(program, IDC_DLRATE), "50");
    EXPECT_FALSE(harness::isChecked(program, IDC_ENABLE));
    EXPECT_FALSE(harness::isChecked(program, IDC_AUTOFOV));
    EXPECT_TRUE(harness::isChecked(program, IDC_SHOWGUN));
    EXPECT_TRUE(harness::isChecked(program, IDC_MENUDARKEN));
    EXPECT_TRUE(harness::isChecked(program, IDC_BLOCKF12));
    EXPECT_FALSE(harness::isChecked(program, IDC_CONSOLENOBACK));
    EXPECT_FALSE(harness::isChecked(program, IDC_SEETHRUGRAPH));
    EXPECT_FALSE(harness::isChecked(program, IDC_ACTIVATE));
    EXPECT_TRUE(harness::isEnabled(program, IDC_ACTIVATE));

    harness::apply(program);
    std::string file = harness::readFile(folder, "patch.cfg");
    EXPECT_NE(file.find("\r\nmaxfps -5\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nconsoleoverlay 32\r\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("enable 0\r\n"), 0u) << file;
    EXPECT_NE(file.find("\r\nshowgun 1\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nblockf12 1\r\n"), std::string::npos) << file;
    EXPECT_EQ(harness::text(program, IDC_CONSOLEOVERLAY), "32");
}

TEST_F(SettingsProgramTest, ApplyCreatesTheFileWithTheFourteenLines) {
    harness::start(program, folder);
    for (const std::string& line : harness::statusLines(program)) EXPECT_NE(line, kRead);
    harness::setText(program, IDC_MAXFPS, "1500");
    harness::setText(program, IDC_CHATLINES, "08");
    harness::setText(program, IDC_CONSOLEWIDTH, "");
    uint32_t key = selectedKey();

    harness::apply(program);

    std::string expected = defaultFile(key >> 16, key & 0xFFFF);
    expected = replaced(expected, "maxfps 90", "maxfps 999");
    expected = replaced(expected, "consolewidth 126", "consolewidth 78");
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    EXPECT_EQ(lastLine(), kWritten);
    EXPECT_EQ(harness::text(program, IDC_MAXFPS), "999");
    EXPECT_EQ(harness::text(program, IDC_CHATLINES), "08");
    EXPECT_EQ(harness::text(program, IDC_CONSOLEWIDTH), "78");
    // Nothing but the file itself is left in the folder.
    auto files = harness::snapshot(folder);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].first, "patch.cfg");

    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
}

// A typed number travels as 32 bits: 2^32 - 5 is written as -5 and shown as
// 2^32 - 5 at the next start; a number above 2^32 - 1 reads as 0.
TEST_F(SettingsProgramTest, TypedNumbersRoundTrip) {
    harness::start(program, folder);
    harness::setText(program, IDC_MAXFPS, "4294967291");
    harness::setText(program, IDC_DLRATE, "4294967296");
    harness::setText(program, IDC_CONSOLEOVERLAY, "2147483648");
    harness::apply(program);
    std::string file = harness::readFile(folder, "patch.cfg");
    EXPECT_NE(file.find("\r\nmaxfps -5\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\ndlrate 0\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\r\nconsoleoverlay 4\r\n"), std::string::npos) << file;
    harness::exitDialog(program);
    ASSERT_EQ(harness::waitForExit(program), 0);
    harness::stop(program);

    harness::start(program, folder);
    EXPECT_EQ(harness::text(program, IDC_MAXFPS), "4294967291");
    EXPECT_EQ(harness::text(program, IDC_DLRATE), "0");
    EXPECT_EQ(harness::text(program, IDC_CONSOLEOVERLAY), "4");
}

TEST_F(SettingsProgramTest, ExitAfterEditsWritesNothing) {
    harness::writeFile(folder, "patch.cfg", "maxfps 144\n");
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", "set vid_mode \"3\"\r\n");
    auto before = harness::snapshot(folder);
    harness::start(program, folder);
    harness::setText(program, IDC_MAXFPS, "60");
    harness::click(program, IDC_SHOWGUN);
    harness::click(program, IDC_ACTIVATE);
    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
    EXPECT_EQ(harness::snapshot(folder), before);
}

TEST_F(SettingsProgramTest, ReadOnlyPatchCfgIsLeftAsItWas) {
    harness::writeFile(folder, "patch.cfg", "maxfps 144\n");
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", "set vid_mode \"3\"\r\n");
    if (!makeReadOnly()) GTEST_SKIP() << "read-only files are writable for this user";
    auto before = harness::snapshot(folder);
    harness::start(program, folder);
    harness::click(program, IDC_ACTIVATE);
    size_t lines = harness::statusLines(program).size();

    harness::apply(program);

    EXPECT_EQ(linesSince(lines), std::vector<std::string>{kAccessDenied});
    EXPECT_EQ(harness::snapshot(folder), before);
    EXPECT_TRUE(harness::isChecked(program, IDC_ACTIVATE));
    EXPECT_TRUE(harness::isEnabled(program, IDC_ACTIVATE));
}

// A folder where patch.cfg should be: the open is refused, nothing changes.
TEST_F(SettingsProgramTest, PatchCfgThatIsAFolder) {
    harness::makeFolder(folder, "patch.cfg");
    auto before = harness::snapshot(folder);
    harness::start(program, folder);
    for (const std::string& line : harness::statusLines(program)) EXPECT_NE(line, kRead);
    size_t lines = harness::statusLines(program).size();
    harness::apply(program);
    EXPECT_EQ(linesSince(lines), std::vector<std::string>{kAccessDenied});
    EXPECT_EQ(harness::snapshot(folder), before);
}

TEST_F(SettingsProgramTest, ActivationOnceWhenAsked) {
    const std::string config = "set vid_mode \"3\"\r\n";
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", config);
    harness::writeFile(folder, "patch.cfg", "width 1280\r\nheight 720\r\n");
    harness::start(program, folder);
    EXPECT_EQ(selectedKey(), (1280u << 16) | 720u);
    harness::click(program, IDC_ACTIVATE);
    size_t lines = harness::statusLines(program).size();

    harness::apply(program);

    std::vector<std::string> added = linesSince(lines);
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0], kWritten);
    EXPECT_EQ(added[1], kActivated);
    EXPECT_TRUE(harness::isChecked(program, IDC_ACTIVATE));
    EXPECT_FALSE(harness::isEnabled(program, IDC_ACTIVATE));
    std::string activated = harness::readFile(folder, "main\\config.cfg");
    EXPECT_NE(activated, config);

    lines = harness::statusLines(program).size();
    harness::apply(program);
    EXPECT_EQ(linesSince(lines), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "main\\config.cfg"), activated);
}

TEST_F(SettingsProgramTest, ActiveAtStartStaysDisabled) {
    const std::string config = "set gl_mode \"6\"\r\n";
    harness::makeFolder(folder, "main");
    harness::writeFile(folder, "main\\config.cfg", config);
    harness::start(program, folder);
    EXPECT_TRUE(harness::isChecked(program, IDC_ACTIVATE));
    EXPECT_FALSE(harness::isEnabled(program, IDC_ACTIVATE));
    size_t lines = harness::statusLines(program).size();
    harness::apply(program);
    EXPECT_EQ(linesSince(lines), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "main\\config.cfg"), config);
}

// Saves in game folders that players have set up in their own ways.
class SaveInPlaceTest : public SettingsProgramTest {
protected:
    void TearDown() override {
        harness::stop(second);
        folder_rights::giveBackNewFiles(folder);
        SettingsProgramTest::TearDown();
    }
    std::string path() const { return folder + "\\patch.cfg"; }
    // The fourteen lines that an Apply of untouched controls writes.
    std::string expectedFile() {
        uint32_t key = selectedKey();
        return defaultFile(key >> 16, key & 0xFFFF);
    }
    // Starts the program, applies once, exits; the status lines of the
    // Apply, and the file it should have written in `expected`.
    std::vector<std::string> applyOnce(std::string* expected) {
        harness::start(program, folder);
        *expected = expectedFile();
        size_t lines = harness::statusLines(program).size();
        harness::apply(program);
        std::vector<std::string> added = linesSince(lines);
        harness::exitDialog(program);
        EXPECT_EQ(harness::waitForExit(program), 0);
        harness::stop(program);
        return added;
    }
    std::vector<std::string> names() {
        std::vector<std::string> all;
        for (const auto& file : harness::snapshot(folder)) all.push_back(file.first);
        return all;
    }
    harness::Program second;
};

// Old bytes longer than the new file, none of them a setting.
const std::string kLongOldFile = "# the player's old notes\r\n" + std::string(600, '#') + "\r\n";
// The same over more than a page.
const std::string kPagesLongOldFile =
    "# the player's old notes\r\n" + std::string(9000, '#') + "\r\n";

// A folder that takes no new files: a patch.cfg that may be written is
// saved in place, a long one too; a missing one cannot be created.
TEST_F(SaveInPlaceTest, FolderThatTakesNoNewFiles) {
    if (!file_access::takeNoNewFiles(folder)) GTEST_SKIP() << "this user may create files anyway";
    harness::start(program, folder);
    size_t lines = harness::statusLines(program).size();
    harness::apply(program);
    EXPECT_EQ(linesSince(lines), std::vector<std::string>{kAccessDenied});
    EXPECT_EQ(names(), std::vector<std::string>{});
    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
    harness::stop(program);

    folder_rights::giveBackNewFiles(folder);
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    ASSERT_TRUE(folder_rights::grantEveryone(path(), GENERIC_READ | GENERIC_WRITE));
    ASSERT_TRUE(file_access::takeNoNewFiles(folder));
    file_access::Identity before = file_access::identityOf(path());
    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
    EXPECT_EQ(file_access::identityOf(path()), before);

    // A long file is rewritten in place too; one of 64 KiB or more, whose
    // old bytes cannot be kept to be put back, is left as it is.
    const std::string tooLong = std::string(65535, '#') + "\r\nmaxfps 60\r\n";
    for (const std::string& old : {kPagesLongOldFile, tooLong}) {
        SCOPED_TRACE(old.size());
        folder_rights::giveBackNewFiles(folder);
        harness::writeFile(folder, "patch.cfg", old);
        ASSERT_TRUE(file_access::takeNoNewFiles(folder));
        bool fits = old.size() < 65536;
        EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{fits ? kWritten : kWriteFailed});
        EXPECT_EQ(harness::readFile(folder, "patch.cfg"), fits ? expected : old);
        EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
        EXPECT_EQ(file_access::identityOf(path()), before);
    }
}

struct FileSetup {
    const char* name;
    const char* command;  // run in the folder, or null
    DWORD everyone;       // access given to Everyone, or 0
    DWORD attributes;     // that the file must then have
};

void PrintTo(const FileSetup& setup, std::ostream* out) { *out << setup.name; }

class FileIdentityTest : public SaveInPlaceTest, public ::testing::WithParamInterface<FileSetup> {
protected:
    // patch.cfg holding `old`, made as the setup says; its identity before
    // the save.
    void makeFile(const std::string& old, file_access::Identity* before) {
        const FileSetup& setup = GetParam();
        harness::writeFile(folder, "patch.cfg", old);
        if (setup.command != nullptr) ASSERT_EQ(file_access::runCommand(setup.command, folder), 0);
        if (setup.everyone != 0) ASSERT_TRUE(folder_rights::grantEveryone(path(), setup.everyone));
        *before = file_access::identityOf(path());
        ASSERT_EQ(before->attributes & setup.attributes, setup.attributes);
    }
};

// The saved file is the same file: attributes, file index and security
// descriptor (under Wine: the hidden bit and the Unix mode).  Wine's attrib
// sets only the last of several flags, hence one command per flag.
TEST_P(FileIdentityTest, KeptThroughTheSave) {
    file_access::Identity before;
    ASSERT_NO_FATAL_FAILURE(makeFile(kLongOldFile, &before));

    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    EXPECT_EQ(file_access::identityOf(path()), before);
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

// A file of more than a page is replaced by a new file: that one has the
// old file's attributes and security descriptor (under Wine: the hidden
// bit and the Unix mode).
TEST_P(FileIdentityTest, KeptThroughTheReplaceOfALongFile) {
    file_access::Identity before;
    ASSERT_NO_FATAL_FAILURE(makeFile(kPagesLongOldFile, &before));

    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    file_access::Identity after = file_access::identityOf(path());
    EXPECT_EQ(after.attributes, before.attributes);
    EXPECT_EQ(after.security, before.security);
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

INSTANTIATE_TEST_SUITE_P(
    Setups, FileIdentityTest,
    ::testing::Values(FileSetup{"Plain", nullptr, 0, 0},
                      FileSetup{"Hidden", "attrib +h patch.cfg", 0, FILE_ATTRIBUTE_HIDDEN},
                      FileSetup{"HiddenSystem", "cmd /c attrib +h patch.cfg && attrib +s patch.cfg",
                                0, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                      FileSetup{"WritableForEveryone", nullptr, GENERIC_READ | GENERIC_WRITE, 0},
                      FileSetup{"HiddenWritableForEveryone", "attrib +h patch.cfg",
                                GENERIC_READ | GENERIC_WRITE, FILE_ATTRIBUTE_HIDDEN}),
    [](const ::testing::TestParamInfo<FileSetup>& info) { return info.param.name; });

// A player's own file of the name a temporary file might have is left
// alone, whether patch.cfg is there or is created.
TEST_F(SaveInPlaceTest, PlayersTemporaryNameIsLeftAlone) {
    const std::string notes = "the player's own file\r\n";
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "patch.cfg there" : "patch.cfg created");
        harness::writeFile(folder, "patch.cfg.tmp", notes);
        if (existing) harness::writeFile(folder, "patch.cfg", kLongOldFile);
        std::string expected;
        EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
        EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
        EXPECT_EQ(harness::readFile(folder, "patch.cfg.tmp"), notes);
        EXPECT_EQ(names(), (std::vector<std::string>{"patch.cfg", "patch.cfg.tmp"}));
        DeleteFileA(path().c_str());
    }
}

// A failure of the save that the system really gives: the cut of a file
// that a viewer has mapped.  The old bytes stay, the file stays the same
// file, and the line says so; once the viewer lets go, the save succeeds.
// An old file too long to be kept for a restore (64 KiB and more) is
// replaced whole (FolderThatTakesNoNewFiles: where it cannot be).
TEST_F(SaveInPlaceTest, FailedSaveLeavesTheOldFile) {
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    file_access::Identity before = file_access::identityOf(path());
    void* view = file_access::mapFile(path());
    ASSERT_NE(view, nullptr);
    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWriteFailed});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kLongOldFile);
    file_access::unmapFile(view);
    EXPECT_EQ(file_access::identityOf(path()), before);
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);

    const std::string tooLong = std::string(65535, '#') + "\r\nmaxfps 60\r\n";
    harness::writeFile(folder, "patch.cfg", tooLong);
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), replaced(expected, "maxfps 90", "maxfps 60"));
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

// Another process holds the lock and never lets go, on the save's byte or
// on the whole file: the start-up read waits out its bound and reads the
// file as it is, Apply waits out its bound and writes nothing, and Exit
// works; once the lock is let go, a save succeeds.
TEST_F(SaveInPlaceTest, LockThatIsNeverLetGo) {
    for (bool wholeFile : {false, true}) {
        SCOPED_TRACE(wholeFile ? "the whole file" : "the save's byte");
        harness::writeFile(folder, "patch.cfg", kLongOldFile);
        HANDLE holder = file_access::holdSavingLock(path(), wholeFile);
        ASSERT_NE(holder, nullptr);
        harness::start(program, folder);
        std::vector<std::string> lines = harness::statusLines(program);
        EXPECT_NE(std::find(lines.begin(), lines.end(), kRead), lines.end());
        harness::apply(program);
        EXPECT_EQ(linesSince(lines.size()), std::vector<std::string>{kWriteFailed});
        EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kLongOldFile);
        harness::exitDialog(program);
        EXPECT_EQ(harness::waitForExit(program), 0);
        harness::stop(program);
        file_access::releaseLock(holder, wholeFile);
        std::string expected;
        EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
        EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    }
}

// Each copy's status lines after the first `before[i]`, once every copy
// has one more, or once a generous time has passed.
std::vector<std::vector<std::string>> linesAdded(const std::vector<harness::Program*>& copies,
                                                 const std::vector<size_t>& before, DWORD waitMs) {
    std::vector<std::vector<std::string>> added(copies.size());
    DWORD started = GetTickCount();
    for (;;) {
        bool all = true;
        for (size_t i = 0; i < copies.size(); ++i) {
            std::vector<std::string> lines = harness::statusLines(*copies[i]);
            added[i].assign(lines.begin() + static_cast<long>(before[i]), lines.end());
            all = all && !added[i].empty();
        }
        if (all || GetTickCount() - started >= waitMs) return added;
        Sleep(5);
    }
}

// Posts Apply to each copy at once; their line counts just before.
std::vector<size_t> postApply(const std::vector<harness::Program*>& copies) {
    std::vector<size_t> before;
    for (harness::Program* copy : copies) before.push_back(harness::statusLines(*copy).size());
    for (harness::Program* copy : copies)
        PostMessageW(copy->dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED),
                     reinterpret_cast<LPARAM>(harness::control(*copy, IDC_APPLY)));
    return before;
}

// Two copies in one folder press Apply at the same moment: each reports
// its save, and patch.cfg is always one whole version.  First while a third
// holds the lock of its own save: neither may write until it lets go.
TEST_F(SaveInPlaceTest, TwoCopiesApplyingAtOnce) {
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    harness::start(program, folder);
    harness::start(second, folder);
    harness::setText(program, IDC_DLRATE, "1");
    harness::setText(second, IDC_DLRATE, "2000000000");
    harness::setText(second, IDC_CONSOLEWIDTH, "1000000000");
    harness::apply(program);
    const std::string first = harness::readFile(folder, "patch.cfg");
    harness::apply(second);
    const std::string other = harness::readFile(folder, "patch.cfg");
    ASSERT_NE(first.size(), other.size());

    const std::vector<harness::Program*> copies = {&program, &second};
    const std::vector<std::vector<std::string>> bothWritten = {{kWritten}, {kWritten}};

    // For a second, with the lock held, neither copy may write a byte.  (Their
    // dialogs are busy waiting then: the test sends them nothing.)
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    HANDLE third = file_access::holdSavingLock(path());
    ASSERT_NE(third, nullptr);
    std::vector<size_t> before = postApply(copies);
    Sleep(1000);
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kLongOldFile);
    file_access::releaseLock(third);
    EXPECT_EQ(linesAdded(copies, before, 30000), bothWritten);
    std::string saved = harness::readFile(folder, "patch.cfg");
    EXPECT_TRUE(saved == first || saved == other) << saved;

    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(linesAdded(copies, postApply(copies), 30000), bothWritten);
        std::string now = harness::readFile(folder, "patch.cfg");
        EXPECT_TRUE(now == first || now == other) << now;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

// The first write of the program fails, as on a full disk: a save that
// created patch.cfg cannot fill it.  (WriteFile takes five arguments.)
const harness::HeldCall kFirstWriteFails = {"WriteFile", 1, {}, {}, 5};

// Takes the calls whose first argument is a handle of the file at `path`.
std::function<bool(const harness::CallSite&)> callsOn(const std::string& path) {
    return [path](const harness::CallSite& call) { return harness::isHandleOfFile(call, 0, path); };
}

// Posts Apply, as the player's click does while the test holds the program.
void postApplyTo(const Program& copy) {
    PostMessageW(copy.dialog, WM_COMMAND, MAKEWPARAM(IDC_APPLY, BN_CLICKED),
                 reinterpret_cast<LPARAM>(harness::control(copy, IDC_APPLY)));
}

// While a save that created patch.cfg fails to fill it, an editor of the
// player's desktop renames its own file over it: that file is another's and
// stays whole.  The program is held at its lock, just after the creation.
TEST_F(SaveInPlaceTest, FileRenamedOverTheCreatedOneStays) {
    harness::start(program, folder);
    std::vector<size_t> before = {harness::statusLines(program).size()};
    const std::string editors = "maxfps 144\r\n";
    harness::holdAtCalls(
        program, [&] { postApplyTo(program); },
        {{"LockFileEx",
          1,
          {},
          [&] {
              harness::writeFile(folder, "patch.cfg.new", editors);
              EXPECT_TRUE(file_access::renameFromOutside(folder + "\\patch.cfg.new", path()));
          }},
         kFirstWriteFails});
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWriteFailed});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), editors);
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

// A save that created patch.cfg and could not fill it removes it.  A second
// copy that starts and applies after that removal and before the first
// copy's close (where the first is held) must not report a save that the
// removal then takes away; once the first has closed, its save succeeds.
TEST_F(SaveInPlaceTest, NoReportedSaveIsLostToAnotherCopysRemoval) {
    harness::start(program, folder);
    std::vector<size_t> before = {harness::statusLines(program).size()};
    std::vector<std::string> secondSaved;
    harness::holdAtCalls(
        program, [&] { postApplyTo(program); },
        {kFirstWriteFails, {"CloseHandle", 1, {}, [&] {
                                // Emptied again where it can still be opened, so that a save
                                // into it could succeed.
                                file_access::overwriteOpenFile(path(), "");
                                harness::start(second, folder);
                                size_t lines = harness::statusLines(second).size();
                                harness::apply(second);
                                std::vector<std::string> all = harness::statusLines(second);
                                secondSaved.assign(all.begin() + static_cast<long>(lines),
                                                   all.end());
                            }}});
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWriteFailed});
    harness::exitDialog(program);
    EXPECT_EQ(harness::waitForExit(program), 0);
    ASSERT_EQ(secondSaved.size(), 1u);
    if (secondSaved[0] == kWritten)
        EXPECT_TRUE(harness::fileExists(folder, "patch.cfg")) << "a save reported written is lost";
    else
        EXPECT_FALSE(harness::fileExists(folder, "patch.cfg"));

    size_t lines = harness::statusLines(second).size();
    harness::apply(second);
    EXPECT_EQ(linesAdded({&second}, {lines}, 30000)[0], std::vector<std::string>{kWritten});
    EXPECT_TRUE(harness::fileExists(folder, "patch.cfg"));
}

// A copy that starts while another saves reads the old settings or the new
// ones, never a mix.  The old file takes two reads of the runtime's buffer;
// the starting copy is held between them while the other copy applies
// (which, to write nothing in the middle of the read, waits for it).
TEST_F(SaveInPlaceTest, CopyStartingDuringASaveReadsOldOrNew) {
    const std::string old = "maxfps 144\r\nconsolewidth 100\r\n" + std::string(5000, '#') +
                            "\r\ndlrate 5000\r\nshowgun 1\r\n";
    harness::writeFile(folder, "patch.cfg", old);
    harness::start(program, folder);
    harness::setText(program, IDC_MAXFPS, "60");
    harness::setText(program, IDC_CONSOLEWIDTH, "80");
    harness::setText(program, IDC_DLRATE, "7");
    harness::click(program, IDC_SHOWGUN);
    std::vector<size_t> before = {harness::statusLines(program).size()};
    auto onPatchCfg = callsOn(path());
    harness::startHeld(second, folder, {{"ReadFile", 2, onPatchCfg, [&] {
                                             postApplyTo(program);
                                             Sleep(1000);
                                         }}});
    EXPECT_EQ(harness::text(second, IDC_MAXFPS), "144");
    EXPECT_EQ(harness::text(second, IDC_CONSOLEWIDTH), "100");
    EXPECT_EQ(harness::text(second, IDC_DLRATE), "5000");
    EXPECT_TRUE(harness::isChecked(second, IDC_SHOWGUN));
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWritten});
    const std::string saved = harness::readFile(folder, "patch.cfg");
    EXPECT_NE(saved.find("maxfps 60\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("dlrate 7\r\n"), std::string::npos) << saved;
}

// The save goes to the disk before its line: the program flushes patch.cfg
// with the new bytes in it.  A flush that fails puts the old bytes back
// (flushed too) and the line says that the save failed.
TEST_F(SaveInPlaceTest, FlushedBeforeTheOutcome) {
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    harness::start(program, folder);
    const std::string expected = expectedFile();
    auto onPatchCfg = callsOn(path());
    std::vector<size_t> before = {harness::statusLines(program).size()};
    std::string atFlush;
    harness::holdAtCalls(program, [&] { postApplyTo(program); },
                         {{"FlushFileBuffers", 1, onPatchCfg,
                           [&] { atFlush = harness::readFile(folder, "patch.cfg"); }}});
    EXPECT_EQ(atFlush, expected);
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWritten});

    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    before = {harness::statusLines(program).size()};
    harness::holdAtCalls(program, [&] { postApplyTo(program); },
                         {{"FlushFileBuffers", 1, onPatchCfg, {}, 1},
                          {"FlushFileBuffers", 1, onPatchCfg,
                           [&] { atFlush = harness::readFile(folder, "patch.cfg"); }}});
    EXPECT_EQ(atFlush, kLongOldFile);
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWriteFailed});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kLongOldFile);
}

}  // namespace

namespace {

// Another program holds patch.cfg open without sharing it: the line says
// the file is in use, not that rights are wanting, and the old bytes stay;
// once it lets go, the save succeeds.
TEST_F(SaveInPlaceTest, FileInUseByAnotherProgram) {
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    HANDLE holder =
        CreateFileA(path().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kInUse});
    CloseHandle(holder);
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kLongOldFile);
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
}

// A file system of its own that is full to the last byte.  scripts/test
// mounts a small one for the run and names it in TARVOLE_FULL_DISK (a Unix
// path); the game folder lies on it, beside a filler file that takes every
// free byte until the test lets it go.
class FullDiskTest : public SaveInPlaceTest {
protected:
    void SetUp() override {
        char disk[MAX_PATH] = {};
        if (GetEnvironmentVariableA("TARVOLE_FULL_DISK", disk, MAX_PATH) == 0)
            GTEST_SKIP()
                << "no small file system named in TARVOLE_FULL_DISK (scripts/test mounts one)";
        std::string root = std::string("Z:") + disk;
        std::replace(root.begin(), root.end(), '/', '\\');
        filler = root + "\\filler";
        folder = root + "\\game";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    void TearDown() override {
        DeleteFileA(filler.c_str());
        SaveInPlaceTest::TearDown();
    }
    // Takes every free byte: writes of ever smaller sizes until none fits.
    void fill() {
        HANDLE file =
            CreateFileA(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        static const char zeros[65536] = {};
        for (DWORD size : {65536u, 4096u, 1u}) {
            DWORD written = size;
            while (written == size && WriteFile(file, zeros, size, &written, nullptr)) {
            }
        }
        CloseHandle(file);
        HANDLE probe = CreateFileA((folder + "\\probe").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        DWORD written = 0;
        EXPECT_FALSE(WriteFile(probe, "x", 1, &written, nullptr) && written == 1)
            << "the disk is not full";
        CloseHandle(probe);
    }
    void unfill() { ASSERT_TRUE(DeleteFileA(filler.c_str())); }
    std::vector<std::string> applyWithActivate() {
        size_t lines = harness::statusLines(program).size();
        harness::apply(program);
        return linesSince(lines);
    }
    std::string filler;
};

const char kModeLine[] = "set gl_mode \"6\"\r\n";

// On a full disk: the activation leaves the game's configuration its bytes
// (4,090 of them leave room for 6 bytes of the line in its last page, as
// the disk filled in the field: "set gl"), a file the activation created
// is gone again, the line says the activation failed, and once there is
// room, the next Apply appends the line once;
// and a long patch.cfg keeps its old bytes.  (One test, as the disk is one.)
TEST_F(FullDiskTest, LeavesEveryFileAsItWas) {
    harness::writeFile(folder, "patch.cfg", kLongOldFile);
    harness::makeFolder(folder, "main");
    const std::string config = "bind w +forward\r\n" + std::string(4071, '/') + "\r\n";
    ASSERT_EQ(config.size(), 4090u);
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "main\\config.cfg there" : "main\\config.cfg created");
        if (existing) harness::writeFile(folder, "main\\config.cfg", config);
        fill();
        harness::start(program, folder);
        harness::click(program, IDC_ACTIVATE);
        EXPECT_EQ(applyWithActivate(), (std::vector<std::string>{kWritten, kNotActivated}));
        EXPECT_TRUE(harness::isEnabled(program, IDC_ACTIVATE));
        EXPECT_EQ(harness::fileExists(folder, "main\\config.cfg"), existing);
        if (existing) EXPECT_EQ(harness::readFile(folder, "main\\config.cfg"), config);

        unfill();
        EXPECT_EQ(applyWithActivate(), (std::vector<std::string>{kWritten, kActivated}));
        EXPECT_EQ(harness::readFile(folder, "main\\config.cfg"),
                  (existing ? config : std::string()) + kModeLine);
        harness::exitDialog(program);
        EXPECT_EQ(harness::waitForExit(program), 0);
        harness::stop(program);
        DeleteFileA((folder + "\\main\\config.cfg").c_str());
    }

    // A patch.cfg of more than a page, whose replacement cannot be filled:
    // the old file stays as it was, and nothing is left beside it.
    harness::writeFile(folder, "patch.cfg", kPagesLongOldFile);
    fill();
    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWriteFailed});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), kPagesLongOldFile);
    EXPECT_EQ(names(), (std::vector<std::string>{"main\\", "patch.cfg"}));
    unfill();
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
}

// The values of maxfps and dlrate that a reader makes of patch.cfg's bytes,
// the later line winning; -1 for a key that is not there.
std::pair<int, int> maxfpsAndDlrate(const std::string& bytes) {
    std::pair<int, int> values = {-1, -1};
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        if (line.rfind("maxfps ", 0) == 0) values.first = std::atoi(line.c_str() + 7);
        if (line.rfind("dlrate ", 0) == 0) values.second = std::atoi(line.c_str() + 7);
        at = end + 1;
    }
    return values;
}

// A reader that takes no lock, as the game's own, reads a long patch.cfg a
// page at a time.  Held between its first two reads while the program
// saves, it must read the old settings or the new ones, never a mix; the
// save, held up while the reader has the file open, then succeeds.
TEST_F(SaveInPlaceTest, ReaderWithoutTheLockReadsOldOrNew) {
    const std::string old =
        "maxfps 144\r\n" + std::string(6000, '#') + "\r\ndlrate 5000\r\n" + std::string(3000, '#');
    harness::writeFile(folder, "patch.cfg", old);
    harness::start(program, folder);
    harness::setText(program, IDC_MAXFPS, "60");
    harness::setText(program, IDC_DLRATE, "7");
    std::vector<size_t> before = {harness::statusLines(program).size()};
    HANDLE reader = CreateFileA(path().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    std::string seen(old.size() + 4096, '\0');
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(reader, &seen[0], 4096, &got, nullptr));
    size_t length = got;
    postApplyTo(program);
    Sleep(1000);
    while (ReadFile(reader, &seen[length], 4096, &got, nullptr) && got > 0) length += got;
    CloseHandle(reader);
    seen.resize(length);
    std::pair<int, int> read = maxfpsAndDlrate(seen);
    EXPECT_TRUE(read == std::make_pair(144, 5000) || read == std::make_pair(60, 7))
        << "maxfps " << read.first << ", dlrate " << read.second;
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWritten});
    EXPECT_EQ(maxfpsAndDlrate(harness::readFile(folder, "patch.cfg")), std::make_pair(60, 7));
    EXPECT_EQ(names(), std::vector<std::string>{"patch.cfg"});
}

// A copy that starts while another process holds the lock past its bound
// reads without the lock; held between its first two reads of a long
// patch.cfg while the lock is let go and another copy saves, it must show
// the old settings or the new ones, never a mix.  (The save cannot replace
// the file while the starting copy has it open, says so, and succeeds once
// it has let go.)
TEST_F(SaveInPlaceTest, StartUpReadPastTheLocksBoundReadsOldOrNew) {
    const std::string old =
        "maxfps 144\r\n" + std::string(6000, '#') + "\r\ndlrate 5000\r\n" + std::string(3000, '#');
    harness::writeFile(folder, "patch.cfg", old);
    harness::start(program, folder);
    harness::setText(program, IDC_MAXFPS, "60");
    harness::setText(program, IDC_DLRATE, "7");
    HANDLE holder = file_access::holdSavingLock(path());
    ASSERT_NE(holder, nullptr);
    std::vector<std::string> saved;
    harness::startHeld(second, folder, {{"ReadFile", 2, callsOn(path()), [&] {
                                             file_access::releaseLock(holder);
                                             size_t lines = harness::statusLines(program).size();
                                             harness::apply(program);
                                             saved = linesSince(lines);
                                         }}});
    std::pair<std::string, std::string> shown = {harness::text(second, IDC_MAXFPS),
                                                 harness::text(second, IDC_DLRATE)};
    EXPECT_TRUE(shown == std::make_pair(std::string("144"), std::string("5000")) ||
                shown == std::make_pair(std::string("60"), std::string("7")))
        << "maxfps " << shown.first << ", dlrate " << shown.second;
    ASSERT_EQ(saved.size(), 1u);
    if (saved[0] != kWritten) {
        EXPECT_EQ(saved[0], kInUse);
        EXPECT_EQ(harness::readFile(folder, "patch.cfg"), old);
        size_t lines = harness::statusLines(program).size();
        harness::apply(program);
        EXPECT_EQ(linesSince(lines), std::vector<std::string>{kWritten});
    }
    EXPECT_EQ(maxfpsAndDlrate(harness::readFile(folder, "patch.cfg")), std::make_pair(60, 7));
}

// A long patch.cfg that is a link: a symbolic link of the player's desktop
// (a Unix one, made under Wine only) stays a link, to the saved file; a file with a
// second name (a hard link) is saved under both.
TEST_F(SaveInPlaceTest, LinksStayLinks) {
    const std::string real = folder + "\\real.cfg";
    harness::writeFile(folder, "real.cfg", kPagesLongOldFile);
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr) {
        ASSERT_TRUE(file_access::startOutside("ln -s real.cfg '" + file_access::unixPathOf(folder) +
                                              "/patch.cfg'"));
        for (int waited = 0; !harness::fileExists(folder, "patch.cfg") && waited < 5000;
             waited += 10)
            Sleep(10);
        std::string expected;
        EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
        EXPECT_EQ(harness::readFile(folder, "real.cfg"), expected);
        HANDLE file = CreateFileA(path().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        wchar_t final[MAX_PATH * 2] = {};
        GetFinalPathNameByHandleW(file, final, MAX_PATH * 2, 0);
        CloseHandle(file);
        std::wstring named(final);
        EXPECT_EQ(named.substr(named.size() - 9), L"\\real.cfg") << "patch.cfg is no link any more";
        EXPECT_EQ(names(), (std::vector<std::string>{"patch.cfg", "real.cfg"}));
        DeleteFileA(path().c_str());
        harness::writeFile(folder, "real.cfg", kPagesLongOldFile);
    }

    if (!CreateHardLinkA(path().c_str(), real.c_str(), nullptr)) {
        // Wine 8 makes no hard links; the player's desktop can.
        ASSERT_TRUE(file_access::startOutside("ln '" + file_access::unixPathOf(real) + "' '" +
                                              file_access::unixPathOf(folder) + "/patch.cfg'"));
        for (int waited = 0; !harness::fileExists(folder, "patch.cfg") && waited < 5000;
             waited += 10)
            Sleep(10);
    }
    std::string expected;
    EXPECT_EQ(applyOnce(&expected), std::vector<std::string>{kWritten});
    EXPECT_EQ(harness::readFile(folder, "patch.cfg"), expected);
    EXPECT_EQ(harness::readFile(folder, "real.cfg"), expected);
}

// A copy of the program in a second Wine prefix, whose Wine server does
// not see this one's handles, is started on the game folder while a copy
// here has created patch.cfg, failed to fill it and is about to remove it
// (held there, with the lock), and presses Apply, which opens the file and
// waits for the lock.  The save that it reports must not vanish with the
// removal.  The second prefix is the demo's (tests/wine/demo-run).
TEST_F(SaveInPlaceTest, NoReportedSaveIsLostToACopyInAnotherPrefix) {
    // This test's prefix, whose demo prefix is made beside it, of its kind.
    char prefix[MAX_PATH] = {};
    char arch[16] = {};
    ASSERT_NE(GetEnvironmentVariableA("WINEPREFIX", prefix, MAX_PATH), 0u);
    std::string kind;
    if (GetEnvironmentVariableA("WINEARCH", arch, sizeof arch) > 0)
        kind = "WINEARCH=" + std::string(arch) + "; export WINEARCH; ";
    const std::string result = folder + "\\other-copy.txt";
    // The folder as the other prefix names it: its drive C: is another.
    std::string shared = "Z:" + file_access::unixPathOf(folder);
    std::replace(shared.begin(), shared.end(), '/', '\\');
    harness::start(program, folder);
    std::vector<size_t> before = {harness::statusLines(program).size()};
    bool started = false;
    bool applying = false;
    harness::holdAtCalls(
        program, [&] { postApplyTo(program); },
        {kFirstWriteFails,
         {"SetFileInformationByHandle",
          1,
          {},
          [&] {
              started = file_access::startOutside(
                  "PATH=/usr/local/bin:/usr/bin:/bin; export PATH; "
                  "unset WINESERVERSOCKET TARVOLE_WINEPREFIX; " +
                  kind + "'" + DEMO_RUN + "' '" + prefix + "' '" +
                  harness::builtFile("other_prefix_copy.exe") + "' '" + harness::patchconfigPath() +
                  "' '" + shared + "' '" + shared + "\\other-copy.txt' >/dev/null 2>&1");
              for (int waited = 0; started && !applying && waited < 120000; waited += 50) {
                  Sleep(50);
                  applying =
                      GetFileAttributesA((result + ".applying").c_str()) != INVALID_FILE_ATTRIBUTES;
              }
              // The other copy opens the file and waits for the lock.
              Sleep(1000);
          }}},
        180000);
    ASSERT_TRUE(started);
    ASSERT_TRUE(applying) << "the copy in the other prefix did not come to Apply";
    EXPECT_EQ(linesAdded({&program}, before, 30000)[0], std::vector<std::string>{kWriteFailed});
    for (int waited = 0; !harness::fileExists(folder, "other-copy.txt") && waited < 60000;
         waited += 50)
        Sleep(50);
    std::string lines = harness::readFile(folder, "other-copy.txt");
    ASSERT_FALSE(lines.empty());
    size_t last = lines.rfind('\n', lines.size() - 2);
    std::string outcome = lines.substr(last + 1, lines.size() - last - 2);
    // It opens the name again once it has the lock, and creates the file.
    EXPECT_EQ(outcome, kWritten);
    EXPECT_TRUE(harness::fileExists(folder, "patch.cfg")) << "a save reported written is lost";
    EXPECT_NE(harness::readFile(folder, "patch.cfg").find("maxfps "), std::string::npos);
    EXPECT_EQ(names(),
              (std::vector<std::string>{"other-copy.txt", "other-copy.txt.applying", "patch.cfg"}));
}

// The kill run: copies of the program killed with kill -9 at moments spread
// over their save of a patch.cfg of 4,097 to 100,000 bytes, on a file
// system in memory (tmpfs, where one write of more than a page tore most
// often), each leaving patch.cfg as the old settings or the new ones,
// never a mix and never no file.  scripts/test mounts the tmpfs and names
// it in TARVOLE_TMPFS; TARVOLE_KILL_ROUNDS sets the rounds per size (3).
// It prints what the kills left.
class KillRunTest : public SaveInPlaceTest {
protected:
    void SetUp() override {
        char disk[MAX_PATH] = {};
        if (GetEnvironmentVariableA("TARVOLE_TMPFS", disk, MAX_PATH) == 0)
            GTEST_SKIP() << "no tmpfs named in TARVOLE_TMPFS (scripts/test mounts one)";
        unixFolder = std::string(disk) + "/kill-" + std::to_string(GetCurrentProcessId());
        folder = "Z:" + unixFolder;
        std::replace(folder.begin(), folder.end(), '/', '\\');
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    }
    std::string unixFolder;
};

TEST_F(KillRunTest, LeavesOldOrNew) {
    char text[16] = {};
    int rounds =
        GetEnvironmentVariableA("TARVOLE_KILL_ROUNDS", text, sizeof text) > 0 ? std::atoi(text) : 3;
    const size_t sizes[] = {4097, 5000, 8192, 12288, 16384, 32768, 65536, 65537, 100000};
    int oldLeft = 0, newLeft = 0, mixed = 0, none = 0, strays = 0, survived = 0;
    for (size_t size : sizes) {
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(std::to_string(size) + " bytes, round " + std::to_string(round));
            std::string old =
                "maxfps 144\r\n" + std::string(size - 26, '#') + "\r\ndlrate 5000\r\n";
            old.resize(size, '#');
            harness::writeFile(folder, "patch.cfg", old);
            // The program under a name of its own, which the killer looks for.
            const std::string number = std::to_string(GetCurrentProcessId()) + "x" +
                                       std::to_string(size) + "x" + std::to_string(round);
            const std::string exe = folder + "\\tarvolekill" + number + ".exe";
            ASSERT_TRUE(CopyFileA(harness::patchconfigPath().c_str(), exe.c_str(), FALSE));
            harness::startProgram(program, exe, folder);
            harness::setText(program, IDC_MAXFPS, "60");
            harness::setText(program, IDC_DLRATE, "7");
            // The killer finds the program, says so, waits for the test's go,
            // which comes just after Apply, then counts to `spin` (from 0 to
            // about 6 ms, spread over the rounds) with the shell's builtins
            // alone, and kills it.
            const int spin = ((round * 7 + static_cast<int>(size % 13) * 3) % 20) * 300;
            const std::string ready = unixFolder + "/killer-ready";
            const std::string go = unixFolder + "/killer-go";
            ASSERT_TRUE(file_access::startOutside(
                "N=tarvolekill; N=${N}" + number + "; P=; for p in /proc/[0-9]*; do " +
                "[ ${p#/proc/} = $$ ] || ! grep -q ${N}.exe $p/cmdline 2>/dev/null || " +
                "P=${p#/proc/}; done; : >" + ready + "; j=0; while [ ! -e " + go +
                " ] && [ $j -lt 2000000 ]; do j=$((j+1)); done; i=0; while [ $i -lt " +
                std::to_string(spin) + " ]; do i=$((i+1)); done; [ -z $P ] || kill -9 $P"));
            for (int waited = 0; !harness::fileExists(folder, "killer-ready") && waited < 20000;
                 waited += 1)
                Sleep(1);
            postApplyTo(program);
            harness::writeFile(folder, "killer-go", "");
            if (WaitForSingleObject(program.process.hProcess, 10000) != WAIT_OBJECT_0) ++survived;
            harness::stop(program);
            DeleteFileA((folder + "\\killer-ready").c_str());
            DeleteFileA((folder + "\\killer-go").c_str());
            Sleep(100);  // the Wine server lets go of the killed program's files

            if (!harness::fileExists(folder, "patch.cfg")) {
                ++none;
                ADD_FAILURE() << "no patch.cfg left";
            } else {
                std::pair<int, int> left = maxfpsAndDlrate(harness::readFile(folder, "patch.cfg"));
                bool isOld = left == std::make_pair(144, 5000);
                bool isNew = left == std::make_pair(60, 7);
                oldLeft += isOld;
                newLeft += isNew;
                mixed += !isOld && !isNew;
                EXPECT_TRUE(isOld || isNew)
                    << "maxfps " << left.first << ", dlrate " << left.second;
            }
            DeleteFileA(exe.c_str());
            for (const std::string& name : names()) {
                if (name != "patch.cfg") {
                    ++strays;
                    DeleteFileA((folder + "\\" + name).c_str());
                }
            }
        }
    }
    std::printf(
        "kill run: %d kills, old %d, new %d, mixed %d, no file %d, left beside %d, "
        "not killed %d\n",
        oldLeft + newLeft + mixed + none, oldLeft, newLeft, mixed, none, strays, survived);
}

}  // namespace
