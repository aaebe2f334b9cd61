// configuration_test.cpp: the configuration flow over the in-memory dialog:
// what the controls show at start, what Apply takes, bounds and writes back,
// and the states of the Activate box.  Each test runs in an empty working
// directory with no display modes, so the other steps of start find nothing.
#include "configuration/configuration.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "gamefolder/customresolution.h"
#include "memory_platform.h"
#include "resource.h"
#include "settings/settings.h"
#include "settings_folder.h"
#include "status_lines.h"

using namespace settings_test;
using namespace status_lines;

namespace {

class ConfigurationTest : public SettingsFolderTest {
protected:
    void SetUp() override {
        SettingsFolderTest::SetUp();
        customResolutionActive = false;
    }
    void TearDown() override {
        customResolutionActive = false;
        SettingsFolderTest::TearDown();
    }

    void start() { initConfiguration(&dialogToken_); }
    void startAfterReadsDoneAhead() {
        initConfiguration(&dialogToken_, ConfigurationReads::doneAhead);
    }
    void start(const std::string& file) {
        writeBytes("patch.cfg", file);
        start();
    }
    void apply() { applyConfiguration(&dialogToken_); }

    memory::Control& control(int id) { return memory::platform().controls[id]; }
    void type(int id, const std::string& text) { control(id).text = text; }

    // The player picks an entry for `width` x `height`.
    void choose(uint32_t width, uint32_t height) {
        auto& list = memory::platform().listEntries;
        int32_t key = static_cast<int32_t>(((width & 0xFFFFu) << 16) | (height & 0xFFFFu));
        list.push_back(memory::ListEntry{"chosen", key});
        memory::platform().selectedEntry = static_cast<int>(list.size()) - 1;
    }

    // The value text of `key` in the written patch.cfg.
    std::string written(const std::string& key) {
        std::string file = readBytes("patch.cfg");
        size_t at = file.find(key + " ");
        while (at != std::string::npos && at != 0 && file[at - 1] != '\n')
            at = file.find(key + " ", at + 1);
        if (at == std::string::npos) return "<absent>";
        size_t begin = at + key.size() + 1;
        return file.substr(begin, file.find("\r\n", begin) - begin);
    }

    size_t linesBefore() { return memory::platform().statusLines.size(); }
    std::vector<std::string> linesSince(size_t count) {
        const auto& lines = memory::platform().statusLines;
        return std::vector<std::string>(lines.begin() + static_cast<long>(count), lines.end());
    }

private:
    int dialogToken_ = 0;
};

TEST_F(ConfigurationTest, StartKeepsTheDialogAndReadsTheFileLast) {
    start("maxfps 60\r\n");
    EXPECT_NE(memory::platform().dialog, nullptr);
    ASSERT_FALSE(memory::platform().statusLines.empty());
    EXPECT_EQ(memory::platform().statusLines.back(), kRead);
}

TEST_F(ConfigurationTest, StartShowsEveryField) {
    start(
        "maxfps 144\r\nconsoleoverlay 100\r\nconsolewidth 200\r\nchatlines 12\r\n"
        "dlrate 50\r\nautofov 0\r\nconsolenoback 1\r\nmenudarken 1\r\nshowgun 1\r\n"
        "seethrugraph 1\r\nblockf12 1\r\n");
    EXPECT_EQ(control(IDC_MAXFPS).text, "144");
    EXPECT_EQ(control(IDC_CONSOLEOVERLAY).text, "100");  // not bounded at start
    EXPECT_EQ(control(IDC_CONSOLEWIDTH).text, "200");
    EXPECT_EQ(control(IDC_CHATLINES).text, "12");
    EXPECT_EQ(control(IDC_DLRATE).text, "50");
    EXPECT_TRUE(control(IDC_ENABLE).checked);
    EXPECT_FALSE(control(IDC_AUTOFOV).checked);
    for (int id : {IDC_CONSOLENOBACK, IDC_MENUDARKEN, IDC_SHOWGUN, IDC_SEETHRUGRAPH, IDC_BLOCKF12})
        EXPECT_TRUE(control(id).checked) << id;
    EXPECT_FALSE(control(IDC_ACTIVATE).checked);
    EXPECT_TRUE(control(IDC_ACTIVATE).enabled);
}

// A start told that the reads were done ahead, as the start-up worker does
// them, shows what they read, with their status lines once; a start not
// told so reads again.
TEST_F(ConfigurationTest, StartToldOfReadsDoneAheadShowsThemWithoutReadingAgain) {
    writeBytes("patch.cfg", "maxfps 144\r\n");
    readConfiguration();
    std::vector<std::string> aheadLines = linesSince(0);
    writeBytes("patch.cfg", "maxfps 30\r\n");
    startAfterReadsDoneAhead();
    EXPECT_EQ(control(IDC_MAXFPS).text, "144");
    EXPECT_EQ(linesSince(0), aheadLines) << "nothing read twice";
    ASSERT_FALSE(aheadLines.empty());
    EXPECT_EQ(aheadLines.back(), kRead);

    start();
    EXPECT_EQ(control(IDC_MAXFPS).text, "30");
    EXPECT_EQ(linesSince(aheadLines.size()), aheadLines);
}

// Every box but Enable is checked for any non-zero value; Enable only for 1.
// Apply then stores 0 or 1.
struct SwitchCase {
    const char* key;
    int id;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.key; }

class SwitchTest : public ConfigurationTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, CheckedAtStartAndStoredAsOneOrZero) {
    const std::string key = GetParam().key;
    const int id = GetParam().id;
    for (int32_t value : {0, 1, 2, -1, INT32_MIN}) {
        SCOPED_TRACE(value);
        memory::reset();
        patchSettings = PatchSettings();
        start(key + " " + std::to_string(value) + "\r\n");
        bool expected = key == "enable" ? value == 1 : value != 0;
        EXPECT_EQ(control(id).checked, expected);
        apply();
        EXPECT_EQ(written(key), expected ? "1" : "0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, SwitchTest,
    ::testing::Values(SwitchCase{"enable", IDC_ENABLE}, SwitchCase{"autofov", IDC_AUTOFOV},
                      SwitchCase{"consolenoback", IDC_CONSOLENOBACK},
                      SwitchCase{"menudarken", IDC_MENUDARKEN}, SwitchCase{"showgun", IDC_SHOWGUN},
                      SwitchCase{"seethrugraph", IDC_SEETHRUGRAPH},
                      SwitchCase{"blockf12", IDC_BLOCKF12}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return info.param.key; });

TEST_F(ConfigurationTest, ApplyTakesTheBoxesAsTheyAreNow) {
    start("showgun 1\r\n");
    control(IDC_SHOWGUN).checked = false;
    control(IDC_ENABLE).checked = false;
    control(IDC_BLOCKF12).checked = true;
    apply();
    EXPECT_EQ(written("showgun"), "0");
    EXPECT_EQ(written("enable"), "0");
    EXPECT_EQ(written("blockf12"), "1");
}

// A number typed into a field: what is stored, and what the field shows
// after Apply (written back only when a bound changed it).
struct BoundCase {
    const char* name;
    const char* key;
    int id;
    const char* typed;
    int32_t stored;
    const char* shown;
};

void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.name; }

class BoundTest : public ConfigurationTest, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(BoundTest, StoredAndShown) {
    const BoundCase& c = GetParam();
    start();
    type(c.id, c.typed);
    apply();
    EXPECT_EQ(written(c.key), std::to_string(c.stored));
    EXPECT_EQ(control(c.id).text, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, BoundTest,
    ::testing::Values(
        BoundCase{"OverlayEmpty", "consoleoverlay", IDC_CONSOLEOVERLAY, "", 4, "4"},
        BoundCase{"OverlayBelow", "consoleoverlay", IDC_CONSOLEOVERLAY, "3", 4, "4"},
        BoundCase{"OverlayLow", "consoleoverlay", IDC_CONSOLEOVERLAY, "4", 4, "4"},
        BoundCase{"OverlayHigh", "consoleoverlay", IDC_CONSOLEOVERLAY, "32", 32, "32"},
        BoundCase{"OverlayAbove", "consoleoverlay", IDC_CONSOLEOVERLAY, "100", 32, "32"},
        BoundCase{"OverlayNegative", "consoleoverlay", IDC_CONSOLEOVERLAY, "2147483648", 4, "4"},
        BoundCase{"OverlayMinusOne", "consoleoverlay", IDC_CONSOLEOVERLAY, "4294967295", 4, "4"},
        BoundCase{"WidthEmpty", "consolewidth", IDC_CONSOLEWIDTH, "", 78, "78"},
        BoundCase{"WidthBelow", "consolewidth", IDC_CONSOLEWIDTH, "77", 78, "78"},
        BoundCase{"WidthLow", "consolewidth", IDC_CONSOLEWIDTH, "78", 78, "78"},
        BoundCase{"WidthNoUpperBound", "consolewidth", IDC_CONSOLEWIDTH, "500", 500, "500"},
        BoundCase{"WidthLargest", "consolewidth", IDC_CONSOLEWIDTH, "2147483647", INT32_MAX,
                  "2147483647"},
        BoundCase{"WidthNegative", "consolewidth", IDC_CONSOLEWIDTH, "2147483648", 78, "78"},
        BoundCase{"ChatEmpty", "chatlines", IDC_CHATLINES, "", 4, "4"},
        BoundCase{"ChatLeadingZero", "chatlines", IDC_CHATLINES, "08", 8, "08"},
        BoundCase{"ChatBelow", "chatlines", IDC_CHATLINES, "3", 4, "4"},
        BoundCase{"ChatAbove", "chatlines", IDC_CHATLINES, "33", 32, "32"},
        BoundCase{"FpsEmpty", "maxfps", IDC_MAXFPS, "", 0, ""},
        BoundCase{"FpsZero", "maxfps", IDC_MAXFPS, "0", 0, "0"},
        BoundCase{"FpsHigh", "maxfps", IDC_MAXFPS, "999", 999, "999"},
        BoundCase{"FpsAbove", "maxfps", IDC_MAXFPS, "1000", 999, "999"},
        BoundCase{"Fps1500", "maxfps", IDC_MAXFPS, "1500", 999, "999"},
        BoundCase{"FpsNegativePasses", "maxfps", IDC_MAXFPS, "4294967291", -5, "4294967291"},
        BoundCase{"FpsLowest", "maxfps", IDC_MAXFPS, "2147483648", INT32_MIN, "2147483648"},
        BoundCase{"DlrateEmpty", "dlrate", IDC_DLRATE, "", 0, ""},
        BoundCase{"DlrateAny", "dlrate", IDC_DLRATE, "123456", 123456, "123456"},
        BoundCase{"DlrateMinusOne", "dlrate", IDC_DLRATE, "4294967295", -1, "4294967295"},
        BoundCase{"DlrateAboveUnsigned", "dlrate", IDC_DLRATE, "4294967296", 0, "4294967296"}),
    [](const ::testing::TestParamInfo<BoundCase>& info) { return info.param.name; });

// A negative field travels as its 32 bits: shown unsigned, written back signed.
TEST_F(ConfigurationTest, NegativeFieldRoundTrip) {
    start("maxfps -5\r\ndlrate -2147483648\r\nconsolewidth -1\r\n");
    EXPECT_EQ(control(IDC_MAXFPS).text, "4294967291");
    EXPECT_EQ(control(IDC_DLRATE).text, "2147483648");
    EXPECT_EQ(control(IDC_CONSOLEWIDTH).text, "4294967295");
    apply();
    EXPECT_EQ(written("maxfps"), "-5");
    EXPECT_EQ(written("dlrate"), "-2147483648");
    EXPECT_EQ(written("consolewidth"), "78");
    EXPECT_EQ(control(IDC_CONSOLEWIDTH).text, "78");
}

TEST_F(ConfigurationTest, ApplyStoresTheChosenSize) {
    start();
    for (auto size : {std::pair<uint32_t, uint32_t>{1920, 1080}, {40000, 50000}, {65535, 1}}) {
        choose(size.first, size.second);
        apply();
        EXPECT_EQ(written("width"), std::to_string(size.first));
        EXPECT_EQ(written("height"), std::to_string(size.second));
    }
}

TEST_F(ConfigurationTest, ApplyWritesTheWholeFileEveryTime) {
    start();
    choose(1024, 768);
    apply();
    writeBytes("patch.cfg", "garbage");
    size_t before = linesBefore();
    apply();
    EXPECT_EQ(readBytes("patch.cfg"),
              "enable 1\r\nwidth 1024\r\nheight 768\r\nconsolenoback 0\r\nconsoleoverlay 4\r\n"
              "consolewidth 126\r\nchatlines 8\r\nmenudarken 0\r\nseethrugraph 0\r\n"
              "showgun 0\r\nmaxfps 90\r\nautofov 1\r\ndlrate 0\r\nblockf12 0\r\n");
    EXPECT_EQ(linesSince(before), std::vector<std::string>{kWritten});
}

TEST_F(ConfigurationTest, ActivateStartsCheckedAndDisabledWhenActive) {
    customResolutionActive = true;
    start();
    EXPECT_TRUE(control(IDC_ACTIVATE).checked);
    EXPECT_FALSE(control(IDC_ACTIVATE).enabled);
    choose(1920, 1080);
    size_t before = linesBefore();
    apply();
    EXPECT_EQ(linesSince(before), std::vector<std::string>{kWritten});
    EXPECT_TRUE(control(IDC_ACTIVATE).checked);
    EXPECT_FALSE(control(IDC_ACTIVATE).enabled);
}

// The activation is asked for but not tried: no line of its own follows
// the save, and the box keeps its state.
TEST_F(ConfigurationTest, NoActivationWithoutASize) {
    start();
    for (auto size : {std::pair<uint32_t, uint32_t>{0, 768}, {1024, 0}}) {
        choose(size.first, size.second);
        control(IDC_ACTIVATE).checked = true;
        size_t before = linesBefore();
        apply();
        EXPECT_EQ(linesSince(before), std::vector<std::string>{kWritten});
        EXPECT_TRUE(control(IDC_ACTIVATE).checked);
        EXPECT_TRUE(control(IDC_ACTIVATE).enabled);
    }
}

TEST_F(ConfigurationTest, FailedSaveSkipsTheActivation) {
    start();
    choose(1920, 1080);
    control(IDC_ACTIVATE).checked = true;
    type(IDC_CHATLINES, "100");
    memory::platform().refuseLengthAt = 0;
    size_t before = linesBefore();
    apply();
    EXPECT_EQ(linesSince(before), std::vector<std::string>{kWriteFailed});
    EXPECT_TRUE(control(IDC_ACTIVATE).checked);
    EXPECT_TRUE(control(IDC_ACTIVATE).enabled);
    // The record and the field keep the bounded value for the next Apply.
    EXPECT_EQ(patchSettings.chatlines, 32);
    EXPECT_EQ(control(IDC_CHATLINES).text, "32");
    EXPECT_EQ(folderContents(), std::vector<std::string>{});
}

}  // namespace
