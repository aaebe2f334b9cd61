// resolutionlist_test.cpp: the resolution list over the in-memory list and
// mode source: keys, aspect labels, the fill's order, dropping and selection.
// Built natively and for Windows, so the labels are checked under both
// compilers' floating-point code.
#include "displaymodes/resolutionlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_platform.h"
#include "settings/settings.h"

namespace {

class ResolutionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory::reset();
        patchSettings = PatchSettings();
        desktopWidth = 0;
        desktopHeight = 0;
    }

    static std::string label(int32_t width, int32_t height) {
        char text[kResolutionLabelSize];
        formatAspectLabel(width, height, text);
        return text;
    }
};

// --- Keys -------------------------------------------------------------------

TEST(ResolutionKeyTest, PacksLowHalvesAndUnpacksThemUnsigned) {
    struct Case {
        int32_t width, height;
        uint32_t key;
        int32_t keptWidth, keptHeight;
    };
    const Case cases[] = {
        {1920, 1080, 0x07800438u, 1920, 1080},
        {70000, 1000, 0x117003E8u, 4464, 1000},  // 70000 - 65536 = 4464
        {65536, 65536, 0u, 0, 0},                // both halves zero
        {40000, 300, 0x9C40012Cu, 40000, 300},   // width 32768 up: negative key
        {-1, -1, 0xFFFFFFFFu, 65535, 65535},     // key -1, halves unsigned
        {0, 768, 0x00000300u, 0, 768},
        {-800, 600, 0xFCE00258u, 64736, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        ResolutionKey key = packResolutionKey(c.width, c.height);
        EXPECT_EQ(static_cast<uint32_t>(key), c.key);
        EXPECT_EQ(resolutionKeyWidth(key), c.keptWidth);
        EXPECT_EQ(resolutionKeyHeight(key), c.keptHeight);
    }
    // Ordered as signed numbers: a wide size's key sorts before 640 x 480.
    EXPECT_LT(packResolutionKey(40000, 300), packResolutionKey(640, 480));
    EXPECT_LT(packResolutionKey(1280, 720), packResolutionKey(1280, 1024));
    EXPECT_LT(packResolutionKey(1280, 1024), packResolutionKey(1360, 768));
}

// --- Labels -----------------------------------------------------------------

// Every row as the list must show it.  The rows 328 x 448 and 322 x 360 come
// out differently when the arithmetic is done in x87 extended precision;
// 1610 x 200 and -800 x 600 differ with a printf that rounds ties to even or
// with m shown in place of the rounded product; -100 x 1000 loses its
// "-0" when the sign of a zero is dropped.
TEST_F(ResolutionListTest, AspectLabels) {
    desktopWidth = 1;  // a desktop no row has, so no row carries the mark
    desktopHeight = 1;
    struct Case {
        int32_t width, height;
        const char* label;
    };
    const Case cases[] = {
        {640, 480, "640 x 480 - 4 : 3"},        {800, 600, "800 x 600 - 4 : 3"},
        {1024, 768, "1024 x 768 - 4 : 3"},      {1152, 864, "1152 x 864 - 4 : 3"},
        {1280, 720, "1280 x 720 - 16 : 9"},     {1280, 768, "1280 x 768 - 5 : 3"},
        {1280, 800, "1280 x 800 - 16 : 10"},    {1280, 960, "1280 x 960 - 4 : 3"},
        {1280, 1024, "1280 x 1024 - 5 : 4"},    {1360, 768, "1360 x 768 - 16 : 9"},
        {1366, 768, "1366 x 768 - 16 : 9"},     {1440, 900, "1440 x 900 - 16 : 10"},
        {1600, 900, "1600 x 900 - 16 : 9"},     {1600, 1200, "1600 x 1200 - 4 : 3"},
        {1680, 1050, "1680 x 1050 - 16 : 10"},  {1920, 1080, "1920 x 1080 - 16 : 9"},
        {1920, 1200, "1920 x 1200 - 16 : 10"},  {2560, 1080, "2560 x 1080 - 19 : 8"},
        {2560, 1440, "2560 x 1440 - 16 : 9"},   {3440, 1440, "3440 x 1440 - 12 : 5"},
        {3840, 2160, "3840 x 2160 - 16 : 9"},   {720, 576, "720 x 576 - 5 : 4"},
        {1176, 664, "1176 x 664 - 16 : 9"},     {720, 400, "720 x 400 - 9 : 5"},
        {640, 350, "640 x 350 - 11 : 6"},       {1024, 600, "1024 x 600 - 17 : 10"},
        {1600, 768, "1600 x 768 - 21 : 10"},    {4096, 2160, "4096 x 2160 - 19 : 10"},
        {1234, 567, "1234 x 567 - 13 : 6"},     {1050, 1000, "1050 x 1000 - 1 : 1"},
        {328, 448, "328 x 448 - 5 : 7"},        {322, 360, "322 x 360 - 9 : 10"},
        {1610, 200, "1610 x 200 - 81 : 10"},    {-800, 600, "-800 x 600 - -11 : 8"},
        {70000, 1000, "70000 x 1000 - 70 : 1"}, {65536, 65536, "65536 x 65536 - 1 : 1"},
        {-100, 1000, "-100 x 1000 - -0 : 1"},   {-1, 1000, "-1 x 1000 - -0 : 1"},
        {0, -768, "0 x -768 - -0 : 1"},         {1, 1000, "1 x 1000 - 0 : 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(label(c.width, c.height), c.label);
}

// Sizes whose ratio is not a number or whose multiples leave the 32-bit
// range still get a readable label; the sanitizers watch the conversions.
TEST_F(ResolutionListTest, LabelsOfSizesWithoutAUsableRatio) {
    desktopWidth = 1;
    desktopHeight = 1;
    struct Case {
        int32_t width, height;
        const char* label;
    };
    const Case cases[] = {
        {1280, 0, "1280 x 0"},
        {0, 0, "0 x 0"},
        {-5, 0, "-5 x 0"},
        {0, 768, "0 x 768 - 0 : 1"},
        {2147483647, 1, "2147483647 x 1 - 2147483647 : 1"},
        {2147483647, 7, "2147483647 x 7 - 2147483647 : 7"},  // 8 x R leaves the range
        {2147483647, 3000, "2147483647 x 3000 - 6442451 : 9"},
        {-2147483647 - 1, 1, "-2147483648 x 1 - -2147483648 : 1"},   // no n gives an error below 1
        {-2147483647 - 1, -1, "-2147483648 x -1 - 2147483648 : 1"},  // R is 2^31
        {-2147483647 - 1, -2147483647 - 1, "-2147483648 x -2147483648 - 1 : 1"},
    };
    for (const Case& c : cases) EXPECT_EQ(label(c.width, c.height), c.label);
}

TEST_F(ResolutionListTest, DesktopMarkOnlyOnTheFullDesktopSize) {
    desktopWidth = 1920;
    desktopHeight = 1080;
    EXPECT_EQ(label(1920, 1080), "1920 x 1080 - 16 : 9  *");
    EXPECT_EQ(label(1920, 1200), "1920 x 1200 - 16 : 10");
    EXPECT_EQ(label(1080, 1920), "1080 x 1920 - 5 : 9");
    // Same low 16 bits, so the same key, but not the desktop's numbers.
    EXPECT_EQ(label(1920 + 65536, 1080), "67456 x 1080 - 562 : 9");
    desktopWidth = 1280;
    desktopHeight = 0;
    EXPECT_EQ(label(1280, 0), "1280 x 0  *");
}

TEST_F(ResolutionListTest, InsertPutsLabelAndKeyAtThePosition) {
    insertResolution(0, 800, 600);
    insertResolution(1, 1920, 1080);
    insertResolution(1, 1024, 768);
    const auto& entries = memory::platform().listEntries;
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].label, "800 x 600 - 4 : 3");
    EXPECT_EQ(entries[1].label, "1024 x 768 - 4 : 3");
    EXPECT_EQ(entries[2].label, "1920 x 1080 - 16 : 9");
    EXPECT_EQ(entries[0].key, packResolutionKey(800, 600));
    EXPECT_EQ(entries[1].key, packResolutionKey(1024, 768));
    EXPECT_EQ(entries[2].key, packResolutionKey(1920, 1080));
}

// --- Fill -------------------------------------------------------------------

struct Entry {
    std::string label;
    int32_t width, height;  // as the key holds them
};

class FillTest : public ResolutionListTest {
protected:
    // A desktop of 1920 x 1080 reporting nine modes: a repeated size, the
    // configured size, the desktop twice, and 1600 x 900 after the desktop.
    void SetUp() override {
        ResolutionListTest::SetUp();
        memory::platform().desktopWidth = 1920;
        memory::platform().desktopHeight = 1080;
        memory::platform().displayModes = {{640, 480},   {640, 480},   {800, 600},
                                           {1024, 768},  {1280, 720},  {1280, 1024},
                                           {1920, 1080}, {1920, 1080}, {1600, 900}};
    }

    void configure(int32_t width, int32_t height) {
        patchSettings.width = width;
        patchSettings.height = height;
    }

    static void expectList(const std::vector<Entry>& expected, int selected) {
        const auto& entries = memory::platform().listEntries;
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("position " + std::to_string(i));
            EXPECT_EQ(entries[i].label, expected[i].label);
            EXPECT_EQ(entries[i].key, packResolutionKey(expected[i].width, expected[i].height));
        }
        EXPECT_EQ(memory::platform().selectedEntry, selected);
    }
};

const Entry k640{"640 x 480 - 4 : 3", 640, 480};
const Entry k800{"800 x 600 - 4 : 3", 800, 600};
const Entry k1024{"1024 x 768 - 4 : 3", 1024, 768};
const Entry k1280x720{"1280 x 720 - 16 : 9", 1280, 720};
const Entry k1280x1024{"1280 x 1024 - 5 : 4", 1280, 1024};
const Entry k1600{"1600 x 900 - 16 : 9", 1600, 900};
const Entry kDesktop{"1920 x 1080 - 16 : 9  *", 1920, 1080};

TEST_F(FillTest, ConfiguredSizeStandsForItsModeAndStaysSelected) {
    configure(1280, 720);
    fillResolutionList();
    EXPECT_EQ(desktopWidth, 1920);
    EXPECT_EQ(desktopHeight, 1080);
    expectList({k640, k800, k1024, k1280x720, k1280x1024, k1600, kDesktop}, 3);
}

// No configured size, or half of one: the desktop size comes first and its
// two modes are dropped; 1280 x 720 is listed from the modes.
TEST_F(FillTest, WithoutAConfiguredSizeTheDesktopSizeIsSelected) {
    const std::pair<int32_t, int32_t> unconfigured[] = {{0, 0}, {0, 720}, {1280, 0}};
    for (auto size : unconfigured) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        SetUp();
        configure(size.first, size.second);
        fillResolutionList();
        expectList({k640, k800, k1024, k1280x720, k1280x1024, k1600, kDesktop}, 6);
    }
}

TEST_F(FillTest, ConfiguredSizeWithoutAModeIsPlacedInOrder) {
    configure(1234, 567);
    fillResolutionList();
    expectList({k640,
                k800,
                k1024,
                {"1234 x 567 - 13 : 6", 1234, 567},
                k1280x720,
                k1280x1024,
                k1600,
                kDesktop},
               3);
}

TEST_F(FillTest, KeyOfZeroStopsEveryScan) {
    configure(65536, 65536);
    fillResolutionList();
    expectList({{"65536 x 65536 - 1 : 1", 0, 0}}, 0);
}

// The key keeps 4464 x 1000, so the entry sorts as that size would (after
// the desktop) and Apply would store 4464 and 1000.
TEST_F(FillTest, ConfiguredWidthBeyond16BitsSortsByItsKey) {
    configure(70000, 1000);
    fillResolutionList();
    expectList({k640,
                k800,
                k1024,
                k1280x720,
                k1280x1024,
                k1600,
                kDesktop,
                {"70000 x 1000 - 70 : 1", 4464, 1000}},
               7);
    int32_t key = memory::platform().listEntries[7].key;
    EXPECT_EQ(resolutionKeyWidth(key), 4464);
    EXPECT_EQ(resolutionKeyHeight(key), 1000);
}

// The mode source reports each size once per colour depth and refresh rate,
// and in no particular order.
TEST_F(FillTest, RepeatedAndUnorderedModesGiveOneAscendingEntryEach) {
    configure(1280, 720);
    memory::platform().displayModes = {{1920, 1080}, {1600, 900},  {1280, 1024}, {800, 600},
                                       {640, 480},   {1920, 1080}, {1024, 768},  {1280, 720},
                                       {640, 480},   {1600, 900},  {1280, 1024}, {800, 600},
                                       {1024, 768},  {1280, 720},  {640, 480},   {1920, 1080}};
    fillResolutionList();
    expectList({k640, k800, k1024, k1280x720, k1280x1024, k1600, kDesktop}, 3);
}

// A width from 32768 up gives a negative key, which sorts first.  65535 x
// 65535 gives the key -1, which reads like the end of the list: it goes
// before the first positive key, and a later mode that reaches it is
// placed in front of it.
TEST_F(FillTest, NegativeKeysSortFirstAndKeyMinusOneReadsAsTheEnd) {
    configure(1024, 768);
    memory::platform().displayModes = {{800, 600}, {40000, 300}, {65535, 65535}, {640, 480}};
    fillResolutionList();
    expectList({{"40000 x 300 - 400 : 3", 40000, 300},
                k640,
                {"65535 x 65535 - 1 : 1", 65535, 65535},
                k800,
                k1024},
               4);
}

TEST_F(FillTest, WithoutModesTheFirstEntryStandsAlone) {
    memory::platform().displayModes.clear();
    configure(1280, 720);
    fillResolutionList();
    expectList({k1280x720}, 0);
    SetUp();
    memory::platform().displayModes.clear();
    fillResolutionList();
    expectList({kDesktop}, 0);
}

TEST_F(FillTest, MarkGoesToTheDesktopModeWhenAnotherSizeIsConfigured) {
    memory::platform().desktopWidth = 1024;
    memory::platform().desktopHeight = 768;
    configure(1280, 720);
    fillResolutionList();
    expectList({k640,
                k800,
                {"1024 x 768 - 4 : 3  *", 1024, 768},
                k1280x720,
                k1280x1024,
                k1600,
                {"1920 x 1080 - 16 : 9", 1920, 1080}},
               3);
}

// A desktop height of 0 and no configured size: the first entry still gets
// a label and its key, in its key's place among the modes.
TEST_F(FillTest, DesktopWithoutHeightStillGivesAFirstEntry) {
    memory::platform().desktopWidth = 1280;
    memory::platform().desktopHeight = 0;
    fillResolutionList();
    expectList({k640,
                k800,
                k1024,
                {"1280 x 0  *", 1280, 0},
                k1280x720,
                k1280x1024,
                k1600,
                {"1920 x 1080 - 16 : 9", 1920, 1080}},
               3);
}

// An entry the control refuses is left out, and its key goes to no other
// entry; the fill goes on with the next mode.
TEST_F(FillTest, RefusedEntryIsLeftOutAndTheFillGoesOn) {
    configure(1280, 720);
    memory::platform().refuseInsertAt = 3;  // the fourth insertion: 1024 x 768
    fillResolutionList();
    expectList({k640, k800, k1280x720, k1280x1024, k1600, kDesktop}, 2);

    SetUp();
    configure(1280, 720);
    memory::platform().refuseInsertAt = 0;  // the first entry itself
    fillResolutionList();
    expectList({k640, k800, k1024, k1280x720, k1280x1024, k1600, kDesktop}, -1);
}

}  // namespace
