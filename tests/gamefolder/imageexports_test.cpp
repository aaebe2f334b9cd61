// imageexports_test.cpp: the export reader on the libraries that the build
// makes (the fixture DLLs, 32- and 64-bit) and on a small hand-made image
// broken in one field at a time: cut short, offsets past the end, counts
// whose tables would overflow, forwarders; name tables in any order, looked
// up as the loader's binary search does; the same images as the loader maps
// them; and the number of reads over a file of 96 sections and a million
// names.
#include "gamefolder/imageexports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "image_bytes.h"

#ifdef _WIN32
#include <windows.h>
#endif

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
        case ImageExport::forwarded:
            return "forwarded";
        case ImageExport::broken:
            return "broken";
    }
    return "?";
}

#ifdef _WIN32
// What the real loader finds for `patch` in the bytes, as a file: no image
// where it refuses them.  Called only where its lookup reads inside the
// image, as it would fault elsewhere.
ImageExport loaderAnswer(const std::string& bytes) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    GetTempFileNameA(folder, "img", 0, path);
    FILE* file = std::fopen(path, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    ImageExport found = ImageExport::notAnImage;
    HMODULE module = LoadLibraryExA(path, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (module != nullptr) {
        found = GetProcAddress(module, "patch") != nullptr ? ImageExport::exported
                                                           : ImageExport::withoutExport;
        FreeLibrary(module);
    }
    DeleteFileA(path);
    return found;
}
#endif

// --- the libraries the build makes ----------------------------------------

struct LibraryCase {
    const char* file;
    ImageExport patch;
};

void PrintTo(const LibraryCase& c, std::ostream* out) { *out << c.file; }

class BuiltLibrary : public ::testing::TestWithParam<LibraryCase> {};

TEST_P(BuiltLibrary, ReadsAsTheLoaderSeesIt) {
    std::string path = kFixtures + "/" + GetParam().file;
    std::string bytes = fileBytes(path);
    if (bytes.empty()) GTEST_SKIP() << "not built here: " << path;
    EXPECT_STREQ(describe(exportIn(bytes)), describe(GetParam().patch));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, BuiltLibrary,
    ::testing::Values(LibraryCase{"wsock32-patch/wsock32.dll", ImageExport::exported},
                      LibraryCase{"winmm-patch/winmm.dll", ImageExport::exported},
                      LibraryCase{"wsock32-capital/wsock32.dll", ImageExport::withoutExport},
                      LibraryCase{"wsock32-trace/wsock32.dll", ImageExport::withoutExport},
                      LibraryCase{"winmm-plain/winmm.dll", ImageExport::withoutExport},
                      LibraryCase{"wsock32-forwarder/wsock32.dll", ImageExport::forwarded},
                      LibraryCase{"wsock32-three/wsock32.dll", ImageExport::exported},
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

// Wine maps an image whose every section's data begins in the file, and
// reads nothing past the file's end: the patch library cut anywhere before
// the start of its last section's data is no image, and from there on it is
// one.  Where the export table is cut, the lookup reads outside the file.
TEST(ImageExports, PatchLibraryCutShort) {
    std::string bytes = fileBytes(kFixtures + "/wsock32-patch/wsock32.dll");
    if (bytes.empty()) GTEST_SKIP() << "the patch library is not built here";
    // The source tells a shorter size: the reader must not look past it.
    ImageSource source{readBytes, &bytes, 0};
    uint32_t firstImage = 0;
    for (source.size = 0; source.size <= bytes.size(); ++source.size) {
        ImageExport result = findImageExport(source, "patch");
        if (firstImage == 0 && result != ImageExport::notAnImage) firstImage = source.size;
        ASSERT_EQ(result == ImageExport::notAnImage, firstImage == 0) << source.size;
    }
    EXPECT_GT(firstImage, bytes.size() / 2);
    source.size = firstImage;
    EXPECT_EQ(findImageExport(source, "patch"), ImageExport::exported);
}

TEST(ImageExports, EmptyFileIsNoImage) {
    EXPECT_EQ(exportIn(""), ImageExport::notAnImage);
    std::string empty;
    ImageSource source{readBytes, &empty, 0};
    EXPECT_FALSE(isImage(source));
}

// --- a hand-made image, broken one field at a time --------------------------

struct Change {
    uint32_t offset;
    uint32_t width;
    uint32_t value;
};

enum class LoaderGives {
    same,    // the reader's answer
    maps,    // no image by a rule of Windows, which Wine's loader does not follow
    faults,  // no image: the loader faults on it
    varies,  // Wine 8 maps it, Wine 10 refuses it
};

struct BrokenCase {
    const char* name;
    std::vector<Change> changes;
    ImageExport result;
    // What Wine's loader does with it, where that is not the reader's answer.
    LoaderGives loader = LoaderGives::same;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BrokenImage : public ::testing::TestWithParam<BrokenCase> {};

TEST(ImageExports, HandMadeImageExportsPatch) {
    EXPECT_EQ(exportIn(handMadeImage()), ImageExport::exported);
    EXPECT_EQ(exportIn(handMadeImage(), "other"), ImageExport::exported);
    EXPECT_EQ(exportIn(handMadeImage(), "Patch"), ImageExport::withoutExport);
}

// Up to the start of the section's data, no image; from one byte of it on,
// an image whose data past the file's end reads as zeros.
TEST(ImageExports, HandMadeImageCutShort) {
    std::string bytes = handMadeImage();
    for (uint32_t length : {0u, 1u, 2u, 63u, 64u, 0x50u, 0x58u, 0x137u, 0x15Fu, 0x200u})
        EXPECT_EQ(exportIn(bytes.substr(0, length)), ImageExport::notAnImage) << length;
    EXPECT_EQ(exportIn(bytes.substr(0, 0x201)), ImageExport::withoutExport);
    EXPECT_EQ(exportIn(bytes.substr(0, 0x27E)), ImageExport::exported);  // "patch" and its zero
    EXPECT_EQ(exportIn(bytes.substr(0, 0x27D)), ImageExport::exported);  // its zero past the end
    EXPECT_EQ(exportIn(bytes.substr(0, 0x27C)), ImageExport::withoutExport);  // "patc"
}

// --- images at the edges of the loader's rules ------------------------------

// The section's data begins in the last, partial unit of 512 bytes of a
// file of 0x3F0 bytes (`length` cut there or one byte longer): mapped from
// 0x200, its unit's start, where it begins inside the file.
std::string dataInTheLastUnit(uint32_t length) {
    std::string bytes = handMadeImage();
    put(bytes, kSection + 20, 4, 0x3F0);
    put(bytes, kSection + 16, 4, 0x10);
    return bytes.substr(0, length);
}
std::string dataAtTheFilesEnd() { return dataInTheLastUnit(0x3F0); }
std::string dataBeforeTheFilesEnd() { return dataInTheLastUnit(0x3F1); }

// A section without data in the file, the file ending with the section
// table: what the section maps reads as zeros.
std::string tableAtTheFilesEnd() {
    std::string bytes = handMadeImage();
    put(bytes, kSection + 16, 4, 0);
    put(bytes, kSection + 20, 4, 0);
    return bytes.substr(0, kSection + 40);
}

// The NT headers moved to end exactly at the end of the headers' page: the
// PE header at 0xF08, a shorter optional header, the section table up to
// 0x1000 and the section's data from there.
std::string ntHeadersAtThePageEnd() {
    const std::string small = handMadeImage();
    const uint32_t pe = 0xF08;
    const uint32_t optionalSize = 0xB8;
    std::string bytes(0x1200, '\0');
    bytes.replace(0, 2, "MZ");
    put(bytes, kLfanew, 4, pe);
    bytes.replace(pe, 24 + optionalSize, small.substr(0x40, 24 + optionalSize));
    put(bytes, pe + 20, 2, optionalSize);
    put(bytes, pe + 24 + 60, 4, 0x1000);  // SizeOfHeaders
    uint32_t table = pe + 24 + optionalSize;
    bytes.replace(table, 40, small.substr(kSection, 40));
    put(bytes, table + 20, 4, 0x1000);
    bytes.replace(0x1000, 0x200, small.substr(0x200, 0x200));
    return bytes;
}

// Section and file alignment of 512 bytes: the file is mapped whole as it
// is, the section at its own offset, as far as SizeOfImage's page.
std::string flatImage() {
    std::string bytes = handMadeImage();
    put(bytes, kMagic + 32, 4, 0x200);
    put(bytes, kImageSizeField, 4, 0x400);
    put(bytes, kSection + 8, 4, 0xE00);
    put(bytes, kSection + 12, 4, 0x200);
    put(bytes, kExportAddress, 4, 0x200);
    for (uint32_t field : {kExports + 28, kExports + 32, kExports + 36, kNames, kNames + 4})
        put(bytes, field, 4, get32(bytes, field) - 0xE00);
    return bytes;
}

// The same with Wine's mark for its placeholder libraries after the DOS
// header, where the headers leave room for it.
std::string placeholderMark() {
    std::string bytes = ntHeadersAtThePageEnd();
    bytes.replace(0x40, 21, std::string("Wine placeholder DLL", 21));
    return bytes;
}

// Headers that fill their page, a SizeOfImage of that page and an empty
// section at its end: the export table lies in the headers.
std::string tableAtTheImageEnd() {
    std::string bytes = ntHeadersAtThePageEnd();
    const uint32_t pe = 0xF08;
    const uint32_t table = pe + 24 + 0xB8;
    put(bytes, pe + 24 + 56, 4, 0x1000);  // SizeOfImage
    put(bytes, table + 8, 4, 0);
    put(bytes, table + 16, 4, 0);
    put(bytes, table + 20, 4, 0);
    bytes.replace(0x200, 0x200, flatImage().substr(0x200, 0x200));
    put(bytes, pe + 24 + 96, 4, 0x200);
    return bytes.substr(0, 0x1000);
}

std::string flatImagePastItsSize() {
    std::string bytes = flatImage();
    put(bytes, kSection + 8, 4, 0xE01);
    return bytes;
}

struct EdgeCase {
    const char* name;
    std::string (*image)();
    ImageExport result;
    LoaderGives loader = LoaderGives::same;
};

void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class EdgeImage : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeImage, ReadsAsTheLoaderMapsIt) {
    std::string bytes = GetParam().image();
    EXPECT_STREQ(describe(exportIn(bytes)), describe(GetParam().result));
#ifdef _WIN32
    if (GetParam().loader == LoaderGives::maps)
        EXPECT_NE(loaderAnswer(bytes), ImageExport::notAnImage) << "the loader";
    else
        EXPECT_STREQ(describe(loaderAnswer(bytes)), describe(GetParam().result)) << "the loader";
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Rules, EdgeImage,
    ::testing::Values(
        EdgeCase{"DataAtTheFilesEnd", dataAtTheFilesEnd, ImageExport::notAnImage},
        EdgeCase{"DataBeforeTheFilesEnd", dataBeforeTheFilesEnd, ImageExport::exported},
        EdgeCase{"TableAtTheFilesEnd", tableAtTheFilesEnd, ImageExport::withoutExport},
        EdgeCase{"NtHeadersAtThePageEnd", ntHeadersAtThePageEnd, ImageExport::exported},
        EdgeCase{"FlatImage", flatImage, ImageExport::exported},
        EdgeCase{"PlaceholderMark", placeholderMark, ImageExport::notAnImage},
        EdgeCase{"TableAtTheImageEnd", tableAtTheImageEnd, ImageExport::exported},
        EdgeCase{"FlatImagePastItsSize", flatImagePastItsSize, ImageExport::notAnImage,
                 LoaderGives::maps}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is matched whole: a longer or shorter name is another.
TEST(ImageExports, NamesThatBeginLikePatch) {
    for (const char* second : {"patchx", "patch_", "patc", "patcH"})
        EXPECT_EQ(exportIn(handMadeImage(second)), ImageExport::withoutExport) << second;
}

TEST_P(BrokenImage, ReadsAsItsCase) {
    std::string bytes = handMadeImage();
    for (const Change& change : GetParam().changes)
        put(bytes, change.offset, change.width, change.value);
    EXPECT_STREQ(describe(exportIn(bytes)), describe(GetParam().result));
#ifdef _WIN32
    // Under Wine the loader itself is asked, except where it would fault:
    // on the image, or in a lookup that reads outside it.
    const BrokenCase& c = GetParam();
    bool ask = c.result != ImageExport::broken && c.loader != LoaderGives::faults &&
               c.loader != LoaderGives::varies;
    ImageExport loader = ask ? loaderAnswer(bytes) : ImageExport::broken;
    if (c.loader == LoaderGives::maps) {
        EXPECT_NE(loader, ImageExport::notAnImage) << "the loader";
    } else if (ask) {
        // A forwarder to no library: the loader finds nothing.
        ImageExport expected = GetParam().result;
        if (expected == ImageExport::forwarded) expected = ImageExport::withoutExport;
        EXPECT_STREQ(describe(loader), describe(expected)) << "the loader";
    }
#endif
}

const ImageExport kNoImage = ImageExport::notAnImage;
const ImageExport kWithout = ImageExport::withoutExport;
const ImageExport kExported = ImageExport::exported;
const ImageExport kForwarded = ImageExport::forwarded;
const ImageExport kBroken = ImageExport::broken;

INSTANTIATE_TEST_SUITE_P(
    Fields, BrokenImage,
    ::testing::Values(
        BrokenCase{"NoMz", {{0, 2, 0x4D5A}}, kNoImage},
        BrokenCase{"HeaderPastTheEnd", {{kLfanew, 4, kImageSize - 8}}, kNoImage},
        BrokenCase{"HeaderOffsetOverflows", {{kLfanew, 4, 0xFFFFFFF0u}}, kNoImage},
        BrokenCase{"NoPeSignature", {{0x40, 4, 0x00004550 | 0x1000000}}, kNoImage},
        BrokenCase{"Machine64Bit", {{kMachine, 2, 0x8664}}, kNoImage},
        BrokenCase{"MagicPe32Plus", {{kMagic, 2, 0x020B}}, kNoImage},
        // The loader reads the optional header's fields where they would
        // be; the section table then begins inside them, at address 0.
        BrokenCase{"OptionalHeaderTooShort", {{kOptionalSize, 2, 95}}, kNoImage, LoaderGives::maps},
        BrokenCase{"SectionTablePastTheEnd", {{kSectionCount, 2, 0xFFFF}}, kNoImage},
        BrokenCase{"SectionDataBeginsAtTheEnd", {{kSection + 20, 4, kImageSize}}, kNoImage},
        // Data in units of 512 bytes that end past the file's last unit.
        BrokenCase{"SectionDataRunsPastTheEnd", {{kSection + 16, 4, 0x201}}, kNoImage},
        BrokenCase{"SectionDataOffsetOverflows", {{kSection + 20, 4, 0xFFFFFF00u}}, kNoImage},
        BrokenCase{"HeadersLargerThanTheFile", {{kHeadersSize, 4, kImageSize + 1}}, kExported},
        // What no section holds reads as zeros: a directory of no names.
        BrokenCase{"NoSectionsAtAll", {{kSectionCount, 2, 0}}, kWithout},
        BrokenCase{"NoDirectories", {{kDirectoryCount, 4, 0}}, kWithout},
        BrokenCase{"OptionalHeaderWithoutExportEntry",
                   {{kOptionalSize, 2, 100}},
                   kNoImage,
                   LoaderGives::maps},
        BrokenCase{"NoExportTable", {{kExportAddress, 4, 0}}, kWithout},
        BrokenCase{"ExportTablePastTheEnd", {{kExportAddress, 4, 0x7FFF0000}}, kBroken},
        BrokenCase{"ExportTableAddressOverflows", {{kExportAddress, 4, 0xFFFFFFF0u}}, kBroken},
        // Past the section's data, up to its page's end, zeros.
        BrokenCase{"ExportTableAcrossTheSectionEnd", {{kExportAddress, 4, 0x11F0}}, kWithout},
        BrokenCase{"ExportTableAcrossThePageEnd", {{kExportAddress, 4, 0x1FF0}}, kBroken},
        BrokenCase{"NameCountOverflows", {{kExports + 24, 4, 0x40000001}}, kBroken},
        // Taken as a signed number, as the loader does: a negative count searches nothing.
        BrokenCase{"NameCountNegative", {{kExports + 24, 4, 0x80000001u}}, kWithout},
        BrokenCase{"NameCountPastThePage", {{kExports + 24, 4, 0x3ED}}, kBroken},
        // The loader reads only the entry it needs, not the whole table.
        BrokenCase{"FunctionCountOverflows", {{kExports + 20, 4, 0xFFFFFFFFu}}, kExported},
        BrokenCase{"NameTablePastTheEnd", {{kExports + 32, 4, 0x90000000u}}, kBroken},
        BrokenCase{"OrdinalTablePastTheEnd", {{kExports + 36, 4, 0x1FFD}}, kBroken},
        BrokenCase{"OrdinalTableIntoTheZeros", {{kExports + 36, 4, 0x11FF}}, kExported},
        BrokenCase{"NameAddressPastTheEnd", {{kNames + 4, 4, 0xFFFFFFFFu}}, kBroken},
        BrokenCase{"NameRunsIntoTheZeros",
                   {{kNames + 4, 4, 0x11FC}, {0x3FC, 4, 0x63746170}},  // "patc", then zeros
                   kWithout},
        BrokenCase{"OrdinalBeyondTheFunctions", {{kOrdinals + 2, 2, 2}}, kWithout},
        BrokenCase{"ZeroAddress", {{kFunctions + 4, 4, 0}}, kWithout},
        BrokenCase{"NameInTheHeaders",
                   {{kNames + 4, 4, 0x10},
                    {0x10, 4, 0x63746170},
                    {0x14, 2, 'h'}},  // "patch" at offset 0x10
                   kExported},
        BrokenCase{"OnlyOneNameCounted", {{kExports + 24, 4, 1}}, kWithout},
        // The address of `patch` inside the export directory: a forwarder.
        BrokenCase{"Forwarder", {{kFunctions + 4, 4, 0x1050}}, kForwarded},
        BrokenCase{"ForwarderAtTheDirectoryStart", {{kFunctions + 4, 4, 0x1000}}, kForwarded},
        BrokenCase{"ForwarderAtTheDirectoryEnd", {{kFunctions + 4, 4, 0x10FF}}, kForwarded},
        BrokenCase{"JustPastTheDirectory", {{kFunctions + 4, 4, 0x1100}}, kExported},
        // The slot after the address table is not the loader's.
        BrokenCase{"OrdinalOnePastWithAnEntryAfter",
                   {{kOrdinals + 2, 2, 2}, {kFunctions + 8, 4, 0x1108}},
                   kWithout},
        // A third name, "zzz", whose ordinal lies past the section's end:
        // the search never reads it.
        BrokenCase{"OrdinalTableAcrossTheSectionEnd",
                   {{kExports + 24, 4, 3},
                    {kNames + 8, 4, 0x1080},
                    {0x280, 4, 0x007A7A7A},
                    {kExports + 36, 4, 0x11FC},
                    {0x3FC, 2, 0},
                    {0x3FE, 2, 1}},
                   kExported},
        BrokenCase{"NameEndsAtTheLastByte",
                   {{kNames + 4, 4, 0x11FA}, {0x3FA, 4, 0x63746170}, {0x3FE, 2, 'h'}},
                   kExported},
        // The headers end at 0x200: zeros follow up to the page's end, not
        // the section's data that follows in the file.
        BrokenCase{"NameAcrossTheHeadersEnd",
                   {{kNames + 4, 4, 0x1FD}, {0x1FD, 3, 0x746170}, {kExports, 4, 0x6863}},
                   kWithout},
        // Addresses wrap around at 4 GiB as the loader's pointers do: the
        // second function's entry at 0, the DOS header's "MZ\x90\0".
        BrokenCase{"FunctionTableWrapsToTheStart", {{kExports + 28, 4, 0xFFFFFFFCu}}, kExported},
        BrokenCase{"DirectorySizeWraps", {{kExportAddress + 4, 4, 0xFFFFFFFFu}}, kExported},
        // The directory of a file whose DOS header holds one at address 0:
        // address 0 is no directory.
        BrokenCase{"DirectoryAtZero",
                   {{kExportAddress, 4, 0},
                    {20, 4, 2},
                    {24, 4, 2},
                    {28, 4, 0x1040},
                    {32, 4, 0x1050},
                    {36, 4, 0x1060}},
                   kWithout},
        // The loader maps a section whose flags allow none of reading,
        // writing and running unreadable; one that may only be run it reads.
        BrokenCase{"ExportSectionUnreadable", {{kSection + 36, 4, 0x00000040}}, kBroken},
        BrokenCase{"ExportSectionOnlyRun", {{kSection + 36, 4, 0x20000020}}, kExported},
        // SizeOfImage ends inside the export data: the loader maps its page whole.
        BrokenCase{"ImageSizeInsideTheExports", {{kImageSizeField, 4, 0x1001}}, kExported},
        BrokenCase{"ImageSizeBelowTheSection", {{kImageSizeField, 4, 0x1000}}, kNoImage},
        // No 32-bit process has room for an image of 2 GiB.
        BrokenCase{"ImageOf2GiB", {{kImageSizeField, 4, 0x80000000u}}, kNoImage},
        BrokenCase{"ExportTableEndsAtTheImageEnd", {{kExportAddress, 4, 0x1FD8}}, kWithout},
        // The section's data from PointerToRawData rounded down to 512.
        BrokenCase{"DataOffsetInsideAUnit",
                   {{kSection + 20, 4, 0x210}, {kSection + 16, 4, 0x1F0}},
                   kExported},
        BrokenCase{"SectionAtZero", {{kSection + 12, 4, 0}}, kNoImage, LoaderGives::faults},
        BrokenCase{"SectionInsideTheHeaders", {{kSection + 12, 4, 0x100}}, kNoImage},
        BrokenCase{"SectionAlignmentBelowThePage", {{kMagic + 32, 4, 0x200}}, kNoImage},
        // FileAlignment "should" be a power of two from 512 to 64 KiB: no
        // "must", and the loaders map the file.
        BrokenCase{"FileAlignmentNotAPowerOfTwo", {{kMagic + 36, 4, 0x300}}, kExported},
        BrokenCase{"FileAlignmentBelow512", {{kMagic + 36, 4, 0x80}}, kExported},
        BrokenCase{"FileAlignmentOfAPage", {{kMagic + 36, 4, 0x1000}}, kExported},
        BrokenCase{"FileAlignmentAboveTheSections",
                   {{kMagic + 36, 4, 0x2000}},
                   kNoImage,
                   LoaderGives::maps},
        // Wine's 32-bit rounding of a size in memory of 0xFFFFFF80 to
        // pages gives none: the section maps nothing.
        BrokenCase{"SectionSizeWrapsToNoPages", {{kSection + 8, 4, 0xFFFFFF80u}}, kWithout}),
    [](const auto& info) { return std::string(info.param.name); });

// --- what the loader rewrites after mapping --------------------------------

// A relocation directory of one block at rva 0x1180 (file 0x380) for the
// page 0x1000, of `size` bytes with the entry `entry`; a load configuration
// directory of 0x48 bytes at rva 0x1100 (file 0x300) whose cookie lies at
// `cookie`, in the export section made writable.
constexpr uint32_t kRelocationEntry = kMagic + 96 + 8 * 5;
constexpr uint32_t kLoadConfigEntry = kMagic + 96 + 8 * 10;
constexpr uint32_t kBase = 0x10000000;

std::vector<Change> relocations(uint32_t entry, uint32_t size = 12, uint32_t page = 0x1000) {
    return {{kRelocationEntry, 4, 0x1180},
            {kRelocationEntry + 4, 4, 12},
            {0x380, 4, page},
            {0x384, 4, size},
            {0x388, 2, entry},
            {0x38A, 2, 0}};
}

// The image is marked as stripped of its relocations, so that the cookie's
// address is where it points; with relocations, the mark is taken away.
std::vector<Change> loadConfig(uint32_t cookie, uint32_t flags = 0xC0000040) {
    return {{kLoadConfigEntry, 4, 0x1100}, {kLoadConfigEntry + 4, 4, 0x48}, {0x300, 4, 0x48},
            {0x300 + 0x3C, 4, cookie},     {kSection + 36, 4, flags},       {0x56, 2, 0x2103}};
}

std::vector<Change> movable(std::vector<Change> changes) {
    changes.push_back({0x56, 2, 0x2102});
    return changes;
}

std::vector<Change> both(std::vector<Change> first, const std::vector<Change>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

INSTANTIATE_TEST_SUITE_P(
    Rewritten, BrokenImage,
    ::testing::Values(
        BrokenCase{"RelocationAwayFromTheExports", relocations(0x31F0), kExported},
        BrokenCase{"RelocationsOfNoneButPadding", relocations(0x0000), kExported},
        // The loader moves the image where its base is taken, and Wine 10
        // where it likes: what the name table's address becomes is not known.
        BrokenCase{"RelocationOfTheNameTable", relocations(0x3020), kBroken},
        BrokenCase{"RelocationOfHalfTheNameTable", relocations(0x1022), kBroken},
        BrokenCase{"RelocationOfTheNames", relocations(0x3054), kBroken},
        // Where the loader would fault or stall on them, at any base.
        BrokenCase{"RelocationBlockShorterThanItsHeader", relocations(0x31F0, 4), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationBlockOfNoSize", relocations(0x31F0, 0), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationBlockPastTheDirectory", relocations(0x31F0, 0x100), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationBlockOfAnOddSize", relocations(0x31F0, 10), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationPastTheImage", relocations(0x3010, 12, 0x7000), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationIntoTheHeaders", relocations(0x3010, 12, 0), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationAcrossTheSectionEnd", relocations(0x3FFE, 12, 0x1000), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationOfTheRelocations", relocations(0x3184), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationOfAnotherMachine", relocations(0xA1F0), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationDirectoryPastTheImage",
                   {{kRelocationEntry, 4, 0x7FFF0000}, {kRelocationEntry + 4, 4, 12}},
                   kNoImage,
                   LoaderGives::faults},
        BrokenCase{"RelocationDirectoryOffItsBoundary",
                   both(relocations(0x31F0), {{kRelocationEntry, 4, 0x1182}}), kNoImage,
                   LoaderGives::faults},
        // Marked as stripped, a broken directory is never read.
        BrokenCase{"RelocationsStrippedAreNotRead",
                   both(relocations(0x31F0, 4), {{0x56, 2, 0x2103}}), kExported},
        // An image marked as stripped of its relocations cannot be moved:
        // it goes only at its base, inside the 32-bit process's addresses,
        // on 64 KiB.  One without relocations that is not so marked is
        // moved, with nothing to rewrite.
        BrokenCase{"BaseZeroStripped", {{kMagic + 28, 4, 0}, {0x56, 2, 0x2103}}, kNoImage},
        BrokenCase{"BaseAtTheSharedPageStripped",
                   {{kMagic + 28, 4, 0x7FFE0000}, {0x56, 2, 0x2103}},
                   kNoImage},
        BrokenCase{"BaseReachingTheSharedPageStripped",
                   {{kMagic + 28, 4, 0x7FFD0000}, {kImageSizeField, 4, 0x20000}, {0x56, 2, 0x2103}},
                   kNoImage},
        BrokenCase{
            "BaseFreeStripped", {{kMagic + 28, 4, 0x60000000}, {0x56, 2, 0x2103}}, kExported},
        BrokenCase{
            "BaseInTheDosAreaStripped", {{kMagic + 28, 4, 0x20000}, {0x56, 2, 0x2103}}, kNoImage},
        BrokenCase{"BaseBelowTheSharedPageStripped",
                   {{kMagic + 28, 4, 0x7FFC0000}, {0x56, 2, 0x2103}},
                   kNoImage},
        BrokenCase{"BaseOff64KiBStripped",
                   {{kMagic + 28, 4, 0x10001000}, {0x56, 2, 0x2103}},
                   kNoImage,
                   LoaderGives::maps},
        // Wine 8 maps it above 2 GiB, where Windows (and Wine 10) has no
        // addresses for a 32-bit process that is not large-address aware.
        BrokenCase{"BaseAbove2GiBStripped",
                   {{kMagic + 28, 4, 0x80000000u}, {0x56, 2, 0x2103}},
                   kNoImage,
                   LoaderGives::varies},
        BrokenCase{"BaseZeroWithoutRelocations", {{kMagic + 28, 4, 0}}, kExported},
        BrokenCase{
            "BaseAtTheSharedPageWithoutRelocations", {{kMagic + 28, 4, 0x7FFE0000}}, kExported},
        BrokenCase{"BaseZeroWithRelocations", both(relocations(0x31F0), {{kMagic + 28, 4, 0}}),
                   kExported},
        // The room that the loader finds for an image in a 32-bit process.
        BrokenCase{"ImageOf512MiB", {{kImageSizeField, 4, 0x20000000}}, kExported},
        BrokenCase{"ImageOf1GiB", {{kImageSizeField, 4, 0x40000000}}, kNoImage},
        BrokenCase{"ImageJustBelow2GiB", {{kImageSizeField, 4, 0x7FFFF000}}, kNoImage},
        // The security cookie, which the loader writes.
        BrokenCase{"CookieAwayFromTheExports", loadConfig(kBase + 0x11F0), kExported},
        BrokenCase{"CookieOverTheNameTable", loadConfig(kBase + 0x1020), kBroken},
        BrokenCase{"CookieOutsideTheImage", loadConfig(kBase + 0x2000), kExported},
        BrokenCase{"CookieAcrossTheImageEnd", loadConfig(kBase + 0x1FFE), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"NoCookie", loadConfig(0), kExported},
        BrokenCase{
            "LoadConfigTooShortForACookie",
            both(loadConfig(kBase + 0x1020), {{kLoadConfigEntry + 4, 4, 0x3C}, {0x300, 4, 0x3C}}),
            kExported},
        BrokenCase{"LoadConfigNotCounted",
                   both(loadConfig(kBase + 0x1020), {{kDirectoryCount, 4, 10}}), kExported},
        BrokenCase{"CookieInReadOnlyMemory", loadConfig(kBase + 0x11F0, kReadableData), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"CookieInTheDosHeader", loadConfig(kBase + 0x10), kNoImage, LoaderGives::faults},
        BrokenCase{"LoadConfigPastTheImage",
                   both(loadConfig(kBase + 0x11F0), {{kLoadConfigEntry, 4, 0x1FF0}}), kNoImage,
                   LoaderGives::faults},
        BrokenCase{"LoadConfigOutsideTheImage",
                   both(loadConfig(kBase + 0x11F0), {{kLoadConfigEntry, 4, 0x80000000u}}), kNoImage,
                   LoaderGives::faults},
        // The table of safe exception handlers, which Wine 10's loader reads.
        BrokenCase{"HandlerTableInTheImage",
                   both(loadConfig(kBase + 0x11F0), {{0x344, 4, 2}, {0x340, 4, kBase + 0x11E0}}),
                   kExported},
        BrokenCase{"HandlerTablePastTheImage",
                   both(loadConfig(kBase + 0x11F0), {{0x344, 4, 2}, {0x340, 4, kBase + 0x1FFC}}),
                   kNoImage, LoaderGives::faults},
        BrokenCase{
            "HandlerCountHuge",
            both(loadConfig(kBase + 0x11F0), {{0x344, 4, 0x40000000}, {0x340, 4, kBase + 0x11E0}}),
            kNoImage, LoaderGives::faults},
        // Counted by the directory's own size where its entry is shorter.
        BrokenCase{
            "HandlerTableBeyondTheEntrysSize",
            both(loadConfig(kBase + 0x11F0),
                 {{kLoadConfigEntry + 4, 4, 0x40}, {0x344, 4, 2}, {0x340, 4, kBase + 0x1FFC}}),
            kNoImage, LoaderGives::faults},
        BrokenCase{"HandlerTableNotRelocatedWithTheImage",
                   movable(both(both(loadConfig(0), relocations(0x31F0)),
                                {{0x344, 4, 1}, {0x340, 4, kBase + 0x11E0}})),
                   kNoImage, LoaderGives::faults},
        BrokenCase{"HandlerCountRewritten", movable(both(loadConfig(0), relocations(0x3144))),
                   kNoImage, LoaderGives::faults},
        // Where the image moves, the cookie's address must move with it.
        BrokenCase{"CookieRelocatedWithTheImage",
                   movable(both(loadConfig(kBase + 0x11F0), relocations(0x313C))), kExported},
        BrokenCase{"CookieNotRelocatedWithTheImage",
                   movable(both(loadConfig(kBase + 0x11F0), relocations(0x31F0))), kNoImage,
                   LoaderGives::faults}),
    [](const auto& info) { return std::string(info.param.name); });

// Where something else lies at the base of an image marked as stripped of
// its relocations, the loader refuses it; one not so marked goes elsewhere.
TEST(ImageExports, BaseTakenInTheProcess) {
    std::string bytes = handMadeImage();
    put(bytes, 0x56, 2, 0x2103);  // marked as stripped of its relocations
    auto freeElsewhere = [](uint32_t base, uint32_t size) {
        return base + size <= kBase || base >= kBase + 0x2000;
    };
    ImageSource source{readBytes, &bytes, static_cast<uint32_t>(bytes.size()),
                       false,     0,      freeElsewhere};
    EXPECT_EQ(findImageExport(source, "patch"), ImageExport::notAnImage);
    EXPECT_TRUE(isImage(source));
    put(bytes, 0x56, 2, 0x2102);  // not marked as stripped: moved elsewhere
    EXPECT_EQ(findImageExport(source, "patch"), ImageExport::exported);
    for (const Change& change : relocations(0x31F0))
        put(bytes, change.offset, change.width, change.value);
    EXPECT_EQ(findImageExport(source, "patch"), ImageExport::exported);
}

// --- name tables in any order: the loader's binary search -----------------

struct OrderCase {
    const char* name;
    std::vector<std::string> names;
    uint32_t outside;  // the entry that points outside the image, if any
    ImageExport result;
};

void PrintTo(const OrderCase& c, std::ostream* out) { *out << c.name; }

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

// The answers that Wine's GetProcAddress gave for these tables: the search
// takes the midpoint (low + high) / 2 and tries no other entry first.
TEST_P(NameOrder, GivesTheLoadersAnswer) {
    std::string bytes = namedImage(GetParam().names, GetParam().outside);
    EXPECT_STREQ(describe(exportIn(bytes)), describe(GetParam().result));
    ImageSource mapped{readBytes, &bytes, 0, true};
    bytes = mappedImage(bytes);
    mapped.size = static_cast<uint32_t>(bytes.size());
    EXPECT_STREQ(describe(findImageExport(mapped, "patch")), describe(GetParam().result))
        << "as mapped";
}

const uint32_t kNone = UINT32_MAX;

INSTANTIATE_TEST_SUITE_P(
    Tables, NameOrder,
    ::testing::Values(
        OrderCase{"Sorted", {"aaa", "patch", "zzz"}, kNone, kExported},
        OrderCase{"UnsortedPatchLast", {"aaa", "zzz", "patch"}, kNone, kWithout},
        OrderCase{"UnsortedPatchFirst", {"patch", "aaa", "zzz"}, kNone, kWithout},
        OrderCase{"LowerMidpointMisses", {"zzz", "zzz", "patch", "zzz"}, kNone, kWithout},
        OrderCase{"LowerMidpointFinds", {"aaa", "patch", "aaa", "aaa"}, kNone, kExported},
        OrderCase{"OnlyName", {"patch"}, kNone, kExported},
        OrderCase{"PrefixesAround", {"pat", "patc", "patcha", "patchb"}, kNone, kWithout},
        // Bytes compare unsigned: 0xE0 sorts after "patch".
        OrderCase{"HighByteFirst", {"\xE0", "patch"}, kNone, kWithout},
        OrderCase{"HighByteLast", {"patch", "\xE0"}, kNone, kExported},
        // An entry outside the image makes the table broken where the
        // search reads it, and only there.
        OrderCase{"OutsideEntryRead", {"patch", "mmm", "zzz"}, 1, kBroken},
        OrderCase{"OutsideEntryNotRead", {"aaa", "patch", "zzz"}, 2, kExported},
        OrderCase{"OutsideEntryAfterAMiss", {"aaa", "bbb", "ccc", "zzz"}, 2, kBroken}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the image as the loader mapped it ------------------------------------

// Nothing past SizeOfImage is the image's, even where the source reads it,
// and a byte that the source cannot read is outside.
TEST(MappedImage, ReadsOnlyWhatTheLoaderMapped) {
    std::string bytes = mappedImage(handMadeImage());
    ImageSource mapped{readBytes, &bytes, UINT32_MAX, true};
    EXPECT_EQ(findImageExport(mapped, "patch"), ImageExport::exported);
    std::string beyond = bytes + std::string("patch\0", 6);
    put(beyond, kNames + 0x1000 - kExports + 4, 4, 0x2000);  // "patch" just past the image
    ImageSource past{readBytes, &beyond, UINT32_MAX, true};
    EXPECT_EQ(findImageExport(past, "patch"), ImageExport::broken);
    // A file's section table is not used: the data lies at its address.
    put(bytes, kSection + 12, 4, 0x7000);
    EXPECT_EQ(findImageExport(mapped, "patch"), ImageExport::exported);
}

// The name compared as far as strcmp reads it: a name that differs before
// a page that cannot be read is still compared.
TEST(MappedImage, NameBeforeAnUnreadablePage) {
    struct Guarded {
        std::string bytes;
        uint32_t unreadable;  // bytes from here on cannot be read
    };
    auto read = [](void* context, uint32_t offset, void* out, uint32_t count) {
        const Guarded& g = *static_cast<const Guarded*>(context);
        if (offset + uint64_t{count} > g.unreadable) return false;
        std::memcpy(out, g.bytes.data() + offset, count);
        return true;
    };
    Guarded guarded{mappedImage(namedImage({"aaa", "patch"})), 0};
    // "aaa" moved to the last two bytes before the unreadable part: "a" and its zero.
    uint32_t table = get32(guarded.bytes, 0x1000 + 32);
    guarded.unreadable = 0x1FFE;
    guarded.bytes.replace(0x1FFC, 2, std::string("a\0", 2));
    put(guarded.bytes, table, 4, 0x1FFC);
    ImageSource mapped{read, &guarded, UINT32_MAX, true};
    EXPECT_EQ(findImageExport(mapped, "patch"), ImageExport::exported);
    put(guarded.bytes, table, 4, 0x1FFD);  // only the zero, then the unreadable part
    EXPECT_EQ(findImageExport(mapped, "patch"), ImageExport::exported);
    put(guarded.bytes, table + 4, 4, 0x1FFC);  // "patch" would run into it
    guarded.bytes.replace(0x1FFC, 2, "pa");
    EXPECT_EQ(findImageExport(mapped, "patch"), ImageExport::broken);
}

// --- bounded cost --------------------------------------------------------

struct Counted {
    const std::string* bytes;
    int reads = 0;
    uint64_t bytesRead = 0;
};

bool countRead(void* context, uint32_t offset, void* out, uint32_t count) {
    Counted& counted = *static_cast<Counted*>(context);
    ++counted.reads;
    counted.bytesRead += count;
    return readBytes(const_cast<std::string*>(counted.bytes), offset, out, count);
}

// 96 sections, the most the loader maps, and a million names: the section
// table is read once and the search reads about 2 log2(n) entries.
TEST(ImageExports, ReadsOfALargeTableStayFew) {
    const std::string bytes = largeImage(kMaxSections, 1000000);
    Counted counted{&bytes};
    ImageSource source{countRead, &counted, static_cast<uint32_t>(bytes.size())};
    EXPECT_EQ(findImageExport(source, "patch"), ImageExport::exported);
    EXPECT_LE(counted.reads, 60);
    EXPECT_LE(counted.bytesRead, 8192u);
    std::printf("%d reads, %llu bytes, of a file of %zu bytes\n", counted.reads,
                static_cast<unsigned long long>(counted.bytesRead), bytes.size());
    counted = Counted{&bytes};
    EXPECT_EQ(findImageExport(source, "other"), ImageExport::withoutExport);
    EXPECT_LE(counted.reads, 60);
}

// Sections out of the order of their addresses, or over one another, are
// no image; an address between sections reads as zeros.
TEST(ImageExports, SectionsOutOfOrderOverlappingOrApart) {
    std::string bytes = largeImage(4, 4);
    std::string first = bytes.substr(kSection, 40);
    bytes.replace(kSection, 40, bytes.substr(kSection + 3 * 40, 40));
    bytes.replace(kSection + 3 * 40, 40, first);
    EXPECT_EQ(exportIn(bytes), ImageExport::notAnImage);
    std::string overlapping = largeImage(4, 4);
    put(overlapping, kSection + 8, 4, 0x1001);  // the first section's size in memory
    EXPECT_EQ(exportIn(overlapping), ImageExport::notAnImage);
    std::string apart = largeImage(4, 4);
    put(apart, kSection + 3 * 40 + 12, 4, 0x6000);  // the last section moved up
    put(apart, kImageSizeField, 4, 0x7000);
    put(apart, kExportAddress, 4, 0x4800);  // between the third and the last
    EXPECT_EQ(exportIn(apart), ImageExport::withoutExport);
}

// One section more than the loader takes is no image.
TEST(ImageExports, MoreSectionsThanTheLoaderTakes) {
    EXPECT_EQ(exportIn(largeImage(kMaxSections, 4)), ImageExport::exported);
    EXPECT_EQ(exportIn(largeImage(kMaxSections + 1, 4)), ImageExport::notAnImage);
}

}  // namespace

// --- the parts of a file that the loader maps ------------------------------

struct PartsCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const PartsCase& c, std::ostream* out) { *out << c.name; }

class ImageParts : public ::testing::TestWithParam<PartsCase> {};

// Every byte outside the parts changed, the file maps and reads the same:
// the loader maps nothing from there.  The parts lie in the file, on pages.
TEST_P(ImageParts, HoldEveryByteTheLoaderMaps) {
    std::string bytes = GetParam().bytes;
    ImageSource source{readBytes, &bytes, static_cast<uint32_t>(bytes.size())};
    FilePart parts[kMaxImageParts];
    uint32_t count = imageParts(source, parts);
    ASSERT_GT(count, 0u);
    std::string changed(bytes.size(), '\xCC');
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(parts[i].offset % 0x1000, 0u) << i;
        ASSERT_LE(uint64_t{parts[i].offset} + parts[i].size, bytes.size()) << i;
        EXPECT_TRUE((parts[i].offset + parts[i].size) % 0x1000 == 0 ||
                    parts[i].offset + parts[i].size == bytes.size())
            << i;
        changed.replace(parts[i].offset, parts[i].size,
                        bytes.substr(parts[i].offset, parts[i].size));
    }
    EXPECT_EQ(mappedImage(changed), mappedImage(bytes));
    EXPECT_EQ(exportIn(changed), exportIn(bytes));
    EXPECT_EQ(exportIn(changed), ImageExport::exported);
}

std::string withTail(std::string bytes, size_t count) { return bytes + std::string(count, 'x'); }

// The third of four sections moved to a page of the file of its own, past
// bytes that no section maps.
std::string sectionApart() {
    std::string bytes = largeImage(4, 4);
    uint32_t third = kSection + 2 * 40;
    std::string data = bytes.substr(get32(bytes, third + 20), 0x200);
    put(bytes, third + 20, 4, static_cast<uint32_t>(bytes.size() + 0x2000));
    return withTail(bytes, 0x2000) + data;
}

INSTANTIATE_TEST_SUITE_P(Files, ImageParts,
                         ::testing::Values(PartsCase{"OneSection", handMadeImage()},
                                           PartsCase{"OneSectionAndBytesPastIt",
                                                     withTail(handMadeImage(), 0x3000)},
                                           PartsCase{"FourSections", largeImage(4, 4)},
                                           PartsCase{"SectionDataApart", sectionApart()},
                                           PartsCase{"96Sections", largeImage(kMaxSections, 16)}),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that is no image has no parts.
TEST(ImageExports, NoImageHasNoParts) {
    std::string bytes = handMadeImage().substr(0, kExports);
    ImageSource source{readBytes, &bytes, static_cast<uint32_t>(bytes.size())};
    FilePart parts[kMaxImageParts];
    EXPECT_EQ(imageParts(source, parts), 0u);
}
