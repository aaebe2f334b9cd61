// settings_e2e_test.cpp: the settings in the real patchconfig.exe under
// Wine: what the dialog shows from patch.cfg, what Apply writes and
// reports, the failures of the write, Exit, and the Activate box.
#include <windows.h>

#include <string>
#include <vector>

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

}  // namespace
