// resolution_e2e_test.cpp: the resolution list of the real patchconfig.exe
// under Wine, whose test prefix runs in a virtual desktop of 1024 x 768:
// the list's order and marks, the entry selected at start, and what Apply
// stores from the selected entry.
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "harness.h"
#include "resource.h"

namespace {

const char kDesktopLabel[] = "1024 x 768 - 4 : 3  *";

// The two numbers at the start of a label, "W x H".
bool labelSize(const std::string& label, int* width, int* height) {
    return std::sscanf(label.c_str(), "%d x %d", width, height) == 2;
}

// "width W" and "height H" as consecutive lines of patch.cfg.
std::string sizeLines(long width, long height) {
    return "width " + std::to_string(width) + "\r\nheight " + std::to_string(height) + "\r\n";
}

// Every entry's key must carry the size its label shows (the low 16 bits of
// each), and the keys must rise strictly as signed numbers.
void expectAscendingKeys(const harness::Program& program, const std::vector<std::string>& labels) {
    for (size_t i = 0; i < labels.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        int width = 0, height = 0;
        ASSERT_TRUE(labelSize(labels[i], &width, &height));
        uint32_t key = harness::entryData(program, IDC_RESOLUTION, static_cast<int>(i));
        EXPECT_EQ(key >> 16, static_cast<uint32_t>(width) & 0xFFFFu);
        EXPECT_EQ(key & 0xFFFFu, static_cast<uint32_t>(height) & 0xFFFFu);
        if (i > 0) {
            uint32_t previous =
                harness::entryData(program, IDC_RESOLUTION, static_cast<int>(i - 1));
            EXPECT_LT(static_cast<int32_t>(previous), static_cast<int32_t>(key));
        }
    }
}

size_t countMarked(const std::vector<std::string>& labels) {
    size_t marked = 0;
    for (const std::string& label : labels)
        if (label.size() >= 3 && label.compare(label.size() - 3, 3, "  *") == 0) ++marked;
    return marked;
}

class ResolutionListEndToEnd : public harness::GameFolderTest {};

// Without patch.cfg the desktop size is the first entry and stays selected
// among the modes, and an Apply without a choice stores it.
TEST_F(ResolutionListEndToEnd, DesktopSizeIsSelectedAndStoredWhenNoneIsConfigured) {
    harness::start(program, folder);
    std::vector<std::string> labels = harness::listEntries(program, IDC_RESOLUTION);
    ASSERT_GE(labels.size(), 2u) << "the virtual desktop reports more than its own size";
    expectAscendingKeys(program, labels);
    EXPECT_EQ(countMarked(labels), 1u);
    int selected = harness::selectedEntry(program, IDC_RESOLUTION);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(labels[selected], kDesktopLabel);

    harness::apply(program);
    EXPECT_NE(harness::readFile(folder, "patch.cfg").find(sizeLines(1024, 768)), std::string::npos);
}

// The user's choice is what Apply stores, as the entry's key holds it.
TEST_F(ResolutionListEndToEnd, ApplyStoresTheChosenEntry) {
    harness::writeFile(folder, "patch.cfg", sizeLines(1280, 720));
    harness::start(program, folder);
    std::vector<std::string> labels = harness::listEntries(program, IDC_RESOLUTION);
    ASSERT_GE(labels.size(), 2u);
    int chosen = harness::selectedEntry(program, IDC_RESOLUTION) == 0 ? 1 : 0;
    harness::selectEntry(program, IDC_RESOLUTION, chosen);
    int width = 0, height = 0;
    ASSERT_TRUE(labelSize(labels[chosen], &width, &height));

    harness::apply(program);
    EXPECT_NE(harness::readFile(folder, "patch.cfg").find(sizeLines(width, height)),
              std::string::npos);
}

// A size read from patch.cfg: the entry it gives, selected at start, and
// what the first Apply then writes back.
struct ConfiguredSize {
    const char* name;
    long width, height;    // in patch.cfg
    const char* selected;  // label of the entry selected at start
    long storedWidth, storedHeight;
    size_t entries;  // 0: the list holds the modes as well
};

// Names the row in test output.
void PrintTo(const ConfiguredSize& row, std::ostream* out) { *out << row.name; }

class ConfiguredSizeEndToEnd : public harness::GameFolderTest,
                               public ::testing::WithParamInterface<ConfiguredSize> {};

// The real program's labels for rows whose text depends on plain double
// arithmetic and on the rounding of the numerator; a size no mode has; a
// half-configured size; a width beyond 16 bits; and a key of 0.
const ConfiguredSize kConfiguredSizes[] = {
    {"Mode1280x720", 1280, 720, "1280 x 720 - 16 : 9", 1280, 720, 0},
    {"NoMode1234x567", 1234, 567, "1234 x 567 - 13 : 6", 1234, 567, 0},
    {"Tie328x448", 328, 448, "328 x 448 - 5 : 7", 328, 448, 0},
    {"Tie322x360", 322, 360, "322 x 360 - 9 : 10", 322, 360, 0},
    {"Half1610x200", 1610, 200, "1610 x 200 - 81 : 10", 1610, 200, 0},
    {"HeightZero", 1280, 0, kDesktopLabel, 1024, 768, 0},
    {"Wide70000x1000", 70000, 1000, "70000 x 1000 - 70 : 1", 4464, 1000, 0},
    {"KeyZero", 65536, 65536, "65536 x 65536 - 1 : 1", 0, 0, 1},
};

TEST_P(ConfiguredSizeEndToEnd, IsSelectedAndStoredByApply) {
    const ConfiguredSize& row = GetParam();
    harness::writeFile(folder, "patch.cfg", sizeLines(row.width, row.height));
    harness::start(program, folder);
    std::vector<std::string> labels = harness::listEntries(program, IDC_RESOLUTION);
    int selected = harness::selectedEntry(program, IDC_RESOLUTION);
    ASSERT_GE(selected, 0);
    ASSERT_LT(selected, static_cast<int>(labels.size()));
    EXPECT_EQ(labels[selected], row.selected);
    if (row.entries != 0) {
        EXPECT_EQ(labels.size(), row.entries);
    } else {
        EXPECT_GE(labels.size(), 2u);
        EXPECT_EQ(countMarked(labels), 1u);
        // 70000 x 1000 sorts by the 4464 that its key holds.
        expectAscendingKeys(program, labels);
    }

    harness::apply(program);
    EXPECT_NE(
        harness::readFile(folder, "patch.cfg").find(sizeLines(row.storedWidth, row.storedHeight)),
        std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ConfiguredSizeEndToEnd, ::testing::ValuesIn(kConfiguredSizes),
                         [](const ::testing::TestParamInfo<ConfiguredSize>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
