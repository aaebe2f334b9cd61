// imageexports_test.cpp: the export reader on the libraries that the build
// makes (the fixture DLLs, 32- and 64-bit) and on a small hand-made image
// broken in one field at a time: cut short, offsets past the end, counts
// whose tables would overflow.
#include "gamefolder/imageexports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image_bytes.h"

namespace {

// The fixture libraries, below the test's starting folder (tests/gamefolder
// of the build tree).
const std::string kFixtures = FIXTURE_LIBRARIES;

std::string fileBytes(const std::string& path) {
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return bytes;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    std::fclose(file);
    return bytes;
}

bool readBytes(void* context, uint32_t offset, void* bytes, uint32_t count) {
    const std::string& data = *static_cast<const std::string*>(context);
    if (offset > data.size() || count > data.size() - offset) return false;
    std::memcpy(bytes, data.data() + offset, count);
    return true;
}

ImageExport exportIn(std::string bytes, const char* name = "patch") {
    ImageSource source{readBytes, &bytes, static_cast<uint32_t>(bytes.size())};
    return findImageExport(source, name);
}

const char* describe(ImageExport result) {
    switch (result) {
        case ImageExport::notAnImage:
            return "notAnImage";
        case ImageExport::withoutExport:
            return "withoutExport";
        case ImageExport::exported:
            return "exported";
    }
    return "?";
}

// --- the libraries the build makes ----------------------------------------

struct LibraryCase {
    const char* file;
    ImageExport patch;
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.file; }

class BuiltLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(BuiltLibrary, ReadsAsTheLoaderSeesIt) {
    std::string path = kFixtures + "/" + GetParam().file;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) GTEST_SKIP() << "not built here: " << path;
    ImageExport result = findFileExport(file, "patch");
    std::fclose(file);
    EXPECT_STREQ(describe(result), describe(GetParam().patch));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BuiltLibrary,
    ::testing::Values(LibraryCase{"wsock32-patch/wsock32.dll", ImageExport::exported},
                      LibraryCase{"winmm-patch/winmm.dll", ImageExport::exported},
                      LibraryCase{"wsock32-capital/wsock32.dll", ImageExport::withoutExport},
                      LibraryCase{"wsock32-trace/wsock32.dll", ImageExport::withoutExport},
                      LibraryCase{"winmm-plain/winmm.dll", ImageExport::withoutExport},
                      LibraryCase{"wsock32-64bit/wsock32.dll", ImageExport::notAnImage},
                      LibraryCase{"not-a-library/wsock32.dll", ImageExport::notAnImage}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('/'));
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

TEST(ImageExports, OtherNamesOfThePatchLibrary) {
    std::string bytes = fileBytes(kFixtures + "/wsock32-patch/wsock32.dll");
    if (bytes.empty()) GTEST_SKIP() << "the patch library is not built here";
    EXPECT_EQ(exportIn(bytes, "patch"), ImageExport::exported);
    for (const char* other : {"Patch", "patc", "patch2", "", "DllMain"})
        EXPECT_EQ(exportIn(bytes, other), ImageExport::withoutExport) << other;
}

// The loader maps no image whose section data reaches past the end of the
// file: the patch library cut anywhere before the end of its last section
// is no image, and from there on (the symbols follow) it exports `patch`.
TEST(ImageExports, PatchLibraryCutShortIsNoImage) {
    std::string bytes = fileBytes(kFixtures + "/wsock32-patch/wsock32.dll");
    if (bytes.empty()) GTEST_SKIP() << "the patch library is not built here";
    // The source tells a shorter size: the reader must not look past it.
    ImageSource source{readBytes, &bytes, 0};
    uint32_t firstImage = 0;
    for (source.size = 0; source.size <= bytes.size(); ++source.size) {
        ImageExport result = findImageExport(source, "patch");
        if (firstImage == 0 && result != ImageExport::notAnImage) firstImage = source.size;
        ASSERT_EQ(result, firstImage == 0 ? ImageExport::notAnImage : ImageExport::exported)
            << source.size;
    }
    EXPECT_GT(firstImage, bytes.size() / 2);
}

TEST(ImageExports, EmptyStreamIsNoImage) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(findFileExport(file, "patch"), ImageExport::notAnImage);
    std::fclose(file);
}

// --- a hand-made image, broken one field at a time --------------------------

struct Change {
    uint32_t offset;
    uint32_t width;
    uint32_t value;
};

struct BrokenCase {
    const char* name;
    std::vector<Change> changes;
    ImageExport result;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenImage : public ::testing::TestWithParam<BrokenCase> {};

TEST(ImageExports, HandMadeImageExportsPatch) {
    EXPECT_EQ(exportIn(handMadeImage()), ImageExport::exported);
    EXPECT_EQ(exportIn(handMadeImage(), "other"), ImageExport::exported);
    EXPECT_EQ(exportIn(handMadeImage(), "Patch"), ImageExport::withoutExport);
}

TEST(ImageExports, HandMadeImageCutShort) {
    std::string bytes = handMadeImage();
    for (uint32_t length : {0u, 1u, 2u, 63u, 64u, 0x50u, 0x58u, 0x137u, 0x15Fu, 0x200u, 0x3FFu})
        EXPECT_EQ(exportIn(bytes.substr(0, length)), ImageExport::notAnImage) << length;
}

TEST_P(BrokenImage, ReadsAsItsCase) {
    std::string bytes = handMadeImage();
    for (const Change& change : GetParam().changes)
        put(bytes, change.offset, change.width, change.value);
    EXPECT_STREQ(describe(exportIn(bytes)), describe(GetParam().result));
}

const ImageExport kNoImage = ImageExport::notAnImage;
const ImageExport kWithout = ImageExport::withoutExport;
const ImageExport kExported = ImageExport::exported;

INSTANTIATE_TEST_SUITE_P(
    Fields, BrokenImage,
    ::testing::Values(
        BrokenCase{"NoMz", {{0, 2, 0x4D5A}}, kNoImage},
        BrokenCase{"HeaderPastTheEnd", {{kLfanew, 4, kImageSize - 8}}, kNoImage},
        BrokenCase{"HeaderOffsetOverflows", {{kLfanew, 4, 0xFFFFFFF0u}}, kNoImage},
        BrokenCase{"NoPeSignature", {{0x40, 4, 0x00004550 | 0x1000000}}, kNoImage},
        BrokenCase{"Machine64Bit", {{kMachine, 2, 0x8664}}, kNoImage},
        BrokenCase{"MagicPe32Plus", {{kMagic, 2, 0x020B}}, kNoImage},
        BrokenCase{"OptionalHeaderTooShort", {{kOptionalSize, 2, 95}}, kNoImage},
        BrokenCase{"SectionTablePastTheEnd", {{kSectionCount, 2, 0xFFFF}}, kNoImage},
        BrokenCase{"SectionDataPastTheEnd", {{kSection + 16, 4, 0x201}}, kNoImage},
        BrokenCase{"SectionDataOffsetOverflows", {{kSection + 20, 4, 0xFFFFFF00u}}, kNoImage},
        BrokenCase{"HeadersLargerThanTheFile", {{kHeadersSize, 4, kImageSize + 1}}, kNoImage},
        BrokenCase{"NoSectionsAtAll", {{kSectionCount, 2, 0}}, kWithout},
        BrokenCase{"NoDirectories", {{kDirectoryCount, 4, 0}}, kWithout},
        BrokenCase{"OptionalHeaderWithoutExportEntry", {{kOptionalSize, 2, 100}}, kWithout},
        BrokenCase{"NoExportTable", {{kExportAddress, 4, 0}}, kWithout},
        BrokenCase{"ExportTablePastTheEnd", {{kExportAddress, 4, 0x7FFF0000}}, kWithout},
        BrokenCase{"ExportTableAddressOverflows", {{kExportAddress, 4, 0xFFFFFFF0u}}, kWithout},
        BrokenCase{"ExportTableAcrossTheSectionEnd", {{kExportAddress, 4, 0x11F0}}, kWithout},
        BrokenCase{"NameCountOverflows", {{kExports + 24, 4, 0x40000001}}, kWithout},
        BrokenCase{"NameCountPastTheSection", {{kExports + 24, 4, 0x6D}}, kWithout},
        BrokenCase{"FunctionCountOverflows", {{kExports + 20, 4, 0xFFFFFFFFu}}, kWithout},
        BrokenCase{"NameTablePastTheEnd", {{kExports + 32, 4, 0x90000000u}}, kWithout},
        BrokenCase{"OrdinalTablePastTheEnd", {{kExports + 36, 4, 0x11FF}}, kWithout},
        BrokenCase{"NameAddressPastTheEnd", {{kNames + 4, 4, 0xFFFFFFFFu}}, kWithout},
        BrokenCase{"NameRunsOffTheSection",
                   {{kNames + 4, 4, 0x11FC}, {0x3FC, 4, 0x63746170}},  // "patc", no zero
                   kWithout},
        BrokenCase{"OrdinalBeyondTheFunctions", {{kOrdinals + 2, 2, 2}}, kWithout},
        BrokenCase{"ZeroAddress", {{kFunctions + 4, 4, 0}}, kWithout},
        BrokenCase{"NameInTheHeaders",
                   {{kNames + 4, 4, 0x10},
                    {0x10, 4, 0x63746170},
                    {0x14, 2, 'h'}},  // "patch" at offset 0x10
                   kExported},
        BrokenCase{"OnlyOneNameCounted", {{kExports + 24, 4, 1}}, kWithout}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
