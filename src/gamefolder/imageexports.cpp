// imageexports.cpp: the export lookup of a PE image, read from the file's
// bytes as the loader would map them, or from the image the loader mapped.
//
// A file first passes the rules by which the loaders map an image or
// refuse it; one that fails is no image.  Those marked "Wine" are what
// Wine's loader (8.0 and 10.0, measured by loading crafted files) checks
// before it maps a file; those marked "Windows" are rules of the PE format
// that Windows enforces and Wine does not, among them the ones whose
// breach makes Wine's loader fault (a section at address 0 is mapped over
// the headers).  A file that passes is read through the same layout that
// Wine gives it in memory.
//
// The lookup then follows the loader's own arithmetic: every address is
// relative to the image's base and computed in 32 bits, wrapping as the
// loader's pointers do, and a byte is read only where it lies inside the
// image.  Reads go through the caller's function into small buffers on the
// stack; a file of any size costs a few dozen reads.
#include "imageexports.h"

#include <cstring>

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
// The signature, the file header and a PE32 optional header with its 16
// directories: the loader reads them from the mapped headers whatever the
// file says of its optional header's size.
constexpr uint32_t kNtHeadersSize = 248;
constexpr uint32_t kOptionalHeaderCore = 96;
constexpr uint32_t kExportDirectorySize = 40;
constexpr uint32_t kPageSize = 0x1000;
// The address space of a 32-bit process that is not large-address aware.
constexpr uint64_t kLargestImage = 0x80000000;
// Wine reads a section's data from the file in units of 512 bytes,
// whatever the file's alignment.
constexpr uint32_t kSectorSize = 0x200;
// The longest export name looked up, with its terminator.
constexpr uint32_t kNameCapacity = 64;
// A binary search of 2^31 names takes 32 steps; one that has not ended
// after this many wraps around, as the loader's would.
constexpr int kMaxSearchSteps = 64;

// The mark of Wine's placeholder libraries, with its terminator, after the
// DOS header: Wine's loader never loads a file that carries it.
const char kPlaceholderMark[] = "Wine placeholder DLL";
constexpr uint32_t kMarkOffset = 0x40;

// Section flags: the loader maps a section readable when it may be read,
// written (copy on write) or run.
constexpr uint32_t kSectionReadable = 0x40000000 | 0x80000000 | 0x20000000;

uint16_t little16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t little32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint64_t roundUp(uint64_t value, uint64_t unit) { return (value + unit - 1) / unit * unit; }

// A size to whole pages as Wine's loader rounds it, in 32 bits.
uint32_t pageUp32(uint32_t value) { return (value + kPageSize - 1) & ~(kPageSize - 1); }

bool isPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// One section of a file as the loader maps it: `extent` bytes from
// `address`, the first `dataSize` of them the file's from `fileStart` on
// (zeros past the file's end), the rest zeros.
struct Section {
    uint32_t address;
    uint32_t extent;
    uint32_t dataSize;
    uint32_t fileStart;
    bool readable;
};

// The image as far as its headers tell.
struct Image {
    const ImageSource* source;
    uint32_t base;
    uint32_t size;  // the mapped image's size, SizeOfImage to a whole page
    // A file: its length, the bytes of its headers that are mapped (the
    // rest of their last page reads as zeros), whether it is mapped whole
    // as it is (a section alignment below a page), and its sections in the
    // order of their addresses.
    uint32_t fileSize;
    uint32_t headersSize;
    bool flat;
    Section sections[kMaxSections];
    uint32_t sectionCount;
    uint32_t exportTable;  // relative virtual address, 0 for none
    uint32_t exportSize;
};

// Reads `count` bytes of the source at `offset`, which may lie anywhere in
// 64 bits, with zeros for the part at or past `end`.
bool readFileBytes(const ImageSource& source, uint64_t offset, uint64_t end, unsigned char* bytes,
                   uint32_t count) {
    uint64_t inFile = offset >= end ? 0 : end - offset;
    uint32_t present = inFile < count ? static_cast<uint32_t>(inFile) : count;
    std::memset(bytes + present, 0, count - present);
    return present == 0 ||
           (offset + present <= source.size &&
            source.read(source.context, static_cast<uint32_t>(offset), bytes, present));
}

// The section of a file that holds `rva`, or sectionCount for none.
uint32_t sectionOf(const Image& image, uint32_t rva) {
    uint32_t low = 0;
    uint32_t high = image.sectionCount;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const Section& section = image.sections[middle];
        if (rva < section.address) {
            high = middle;
        } else if (rva - section.address >= section.extent) {
            low = middle + 1;
        } else {
            low = high = middle;
        }
    }
    return low < image.sectionCount &&
                   rva - image.sections[low].address < image.sections[low].extent
               ? low
               : image.sectionCount;
}

// Reads `count` bytes at `rva` of a file's image, part by part: headers,
// sections and the zeros between them.  False where a byte lies on a page
// that the loader maps unreadable.
bool readFileImage(const Image& image, uint32_t rva, unsigned char* bytes, uint32_t count) {
    bool read = true;
    uint32_t headersEnd = static_cast<uint32_t>(roundUp(image.headersSize, kPageSize));
    while (read && count > 0) {
        uint32_t part = count;
        if (image.flat) {
            read = readFileBytes(*image.source, rva, image.fileSize, bytes, part);
        } else if (rva < headersEnd) {
            part = headersEnd - rva < count ? headersEnd - rva : count;
            read = readFileBytes(*image.source, rva, image.headersSize, bytes, part);
        } else {
            uint32_t found = sectionOf(image, rva);
            if (found < image.sectionCount) {
                const Section& section = image.sections[found];
                uint32_t within = rva - section.address;
                uint32_t left = section.extent - within;
                part = left < count ? left : count;
                uint64_t dataEnd = uint64_t{section.fileStart} + section.dataSize;
                read =
                    section.readable &&
                    readFileBytes(*image.source, uint64_t{section.fileStart} + within,
                                  dataEnd < image.fileSize ? dataEnd : image.fileSize, bytes, part);
            } else {
                // Between sections: zeros, up to the next one.
                uint32_t next = image.size;
                for (uint32_t i = 0; i < image.sectionCount; ++i)
                    if (image.sections[i].address > rva && image.sections[i].address < next)
                        next = image.sections[i].address;
                part = next - rva < count ? next - rva : count;
                std::memset(bytes, 0, part);
            }
        }
        rva += part;
        bytes += part;
        count -= part;
    }
    return read;
}

// Reads `count` bytes at `rva`: all of them inside the image.
bool readAddress(const Image& image, uint32_t rva, void* bytes, uint32_t count) {
    unsigned char* out = static_cast<unsigned char*>(bytes);
    bool inside = uint64_t{rva} + count <= image.size;
    if (image.source->mapped)
        return inside && image.source->read(image.source->context, rva, out, count);
    return inside && readFileImage(image, rva, out, count);
}

// Compares the text at `rva` with `name` of `length` characters as strcmp
// does, bytes taken unsigned, reading only the bytes that strcmp reads:
// the sign into *order.  False when one of those bytes is not in the image.
bool compareName(const Image& image, uint32_t rva, const char* name, uint32_t length, int* order) {
    unsigned char text[kNameCapacity];
    uint32_t count = length + 1;
    uint32_t got = count;
    // Where the bytes cannot be read at once (the image's end, a page that
    // cannot be read), the comparison may still end before them.
    if (!readAddress(image, rva, text, count)) {
        got = 0;
        while (got < count && readAddress(image, rva + got, text + got, 1)) ++got;
    }
    bool decided = false;
    for (uint32_t i = 0; !decided && i < got; ++i) {
        unsigned char wanted = static_cast<unsigned char>(name[i]);
        if (text[i] != wanted || wanted == 0) {
            decided = true;
            *order = text[i] < wanted ? -1 : (text[i] > wanted ? 1 : 0);
        }
    }
    return decided;
}

// The entry point of the name whose ordinal lies at `ordinalAt`, as the
// loader takes it: an ordinal within the address table and an address that
// is not zero; an address inside the export directory is a forwarder.  The
// loader tells that by its pointers, which wrap around at 4 GiB.
ImageExport entryPoint(const Image& image, const unsigned char* directory, uint32_t ordinalAt) {
    uint32_t functionCount = little32(directory + 20);
    uint32_t functions = little32(directory + 28);
    unsigned char ordinal[2];
    unsigned char address[4];
    ImageExport result = ImageExport::broken;
    if (readAddress(image, ordinalAt, ordinal, sizeof ordinal)) {
        uint32_t index = little16(ordinal);
        if (index >= functionCount) {
            result = ImageExport::withoutExport;
        } else if (readAddress(image, functions + index * 4, address, sizeof address)) {
            uint32_t target = image.base + little32(address);
            uint32_t start = image.base + image.exportTable;
            uint32_t end = start + image.exportSize;
            bool forwarder = target >= start && target < end;
            result = little32(address) == 0 ? ImageExport::withoutExport
                     : forwarder            ? ImageExport::forwarded
                                            : ImageExport::exported;
        }
    }
    return result;
}

// The loader's lookup by name: a binary search over the name table with
// the midpoint (low + high) / 2 in signed 32-bit numbers, comparing as
// strcmp does.  Each entry it reads must be in the image; the first that
// is not makes the table broken.
ImageExport lookUp(const Image& image, const char* name) {
    unsigned char directory[kExportDirectorySize];
    size_t length = std::strlen(name);
    if (image.exportTable == 0 || length >= kNameCapacity) return ImageExport::withoutExport;
    if (!readAddress(image, image.exportTable, directory, sizeof directory))
        return ImageExport::broken;
    uint32_t nameCount = little32(directory + 24);
    uint32_t names = little32(directory + 32);
    uint32_t ordinals = little32(directory + 36);
    int32_t low = 0;
    int32_t high = static_cast<int32_t>(nameCount - 1);
    ImageExport result = ImageExport::withoutExport;
    bool searching = true;
    for (int step = 0; searching && low <= high && step < kMaxSearchSteps; ++step) {
        int32_t middle =
            static_cast<int32_t>(static_cast<uint32_t>(low) + static_cast<uint32_t>(high)) / 2;
        unsigned char entry[4];
        int order = 0;
        uint32_t position = static_cast<uint32_t>(middle);
        if (!readAddress(image, names + position * 4, entry, sizeof entry) ||
            !compareName(image, little32(entry), name, static_cast<uint32_t>(length), &order)) {
            result = ImageExport::broken;
            searching = false;
        } else if (order == 0) {
            result = entryPoint(image, directory, ordinals + position * 2);
            searching = false;
        } else if (order > 0) {
            high = static_cast<int32_t>(position - 1);
        } else {
            low = static_cast<int32_t>(position + 1);
        }
    }
    if (searching && low <= high) result = ImageExport::broken;
    return result;
}

// The fields of a PE32 i386 image's headers that the lookup and the rules
// go by, wherever in the file they lie.
struct Headers {
    uint32_t signature;  // offset of "PE\0\0"
    uint32_t sectionCount;
    uint32_t optionalSize;
    unsigned char core[kOptionalHeaderCore + 8];  // with the export directory's entry
};

// The DOS header, the signature, the file header and the optional header
// up to its export directory's entry, read from the file (zeros past its
// end).  False for a file that is no PE32 i386 image.
bool readNtHeaders(const ImageSource& source, Headers* headers) {
    unsigned char dos[kDosHeaderSize];
    unsigned char file[4 + kFileHeaderSize];
    if (source.size < sizeof dos || !readFileBytes(source, 0, source.size, dos, sizeof dos) ||
        dos[0] != 'M' || dos[1] != 'Z')
        return false;
    headers->signature = little32(dos + 0x3C);
    uint64_t end = uint64_t{headers->signature} + sizeof file;
    if (end > source.size ||
        !readFileBytes(source, headers->signature, source.size, file, sizeof file) ||
        std::memcmp(file, "PE\0\0", 4) != 0 || little16(file + 4) != kMachineI386)
        return false;
    headers->sectionCount = little16(file + 4 + 2);
    headers->optionalSize = little16(file + 4 + 16);
    return readFileBytes(source, end, source.size, headers->core, sizeof headers->core) &&
           little16(headers->core) == kMagicPe32;
}

// Takes the section table of a file and lays its sections out as the
// loader maps them; false where a rule refuses the image.
bool layOutSections(const unsigned char* table, const Headers& headers, Image* image) {
    uint32_t sectionAlignment = little32(headers.core + 32);
    uint32_t fileAlignment = little32(headers.core + 36);
    uint32_t declaredHeaders = little32(headers.core + 60);
    uint64_t tableEnd = uint64_t{headers.signature} + 4 + kFileHeaderSize + headers.optionalSize +
                        headers.sectionCount * kSectionHeaderSize;
    // Windows: the file alignment is a power of two from 512 to 64 KiB, the
    // section alignment one no smaller, and equal to it below a page.
    bool maps = isPowerOfTwo(fileAlignment) && fileAlignment >= 0x200 && fileAlignment <= 0x10000 &&
                isPowerOfTwo(sectionAlignment) && sectionAlignment >= fileAlignment &&
                (sectionAlignment >= kPageSize || sectionAlignment == fileAlignment);
    // Wine: a section alignment below a page maps the file whole, as it is.
    image->flat = sectionAlignment < kPageSize;
    uint64_t previousEnd = tableEnd > declaredHeaders ? tableEnd : declaredHeaders;
    uint64_t fileEnd = roundUp(image->fileSize, kSectorSize);
    for (uint32_t i = 0; maps && i < headers.sectionCount; ++i) {
        const unsigned char* header = table + i * kSectionHeaderSize;
        uint32_t virtualSize = little32(header + 8);
        uint32_t address = little32(header + 12);
        uint32_t rawSize = little32(header + 16);
        uint32_t rawOffset = little32(header + 20);
        uint32_t flags = little32(header + 36);
        // Wine's loader works out sizes in 32 bits, where they wrap.
        uint32_t extent = pageUp32(virtualSize != 0 ? virtualSize : rawSize);
        // Windows: sections lie after the headers and each after the one
        // before, at a multiple of the section alignment.  Sections at 0
        // or over the headers make Wine's loader fault.
        maps = address >= previousEnd && address % sectionAlignment == 0;
        previousEnd = address + roundUp(virtualSize != 0 ? virtualSize : rawSize, sectionAlignment);
        Section& section = image->sections[i];
        section.address = address;
        section.readable = (flags & kSectionReadable) != 0;
        if (image->flat) {
            // Wine: the file's data lies at its own offsets; Windows: and
            // no section ends past SizeOfImage.
            maps = maps && address == rawOffset && address + uint64_t{virtualSize} <= image->size;
            section.readable = true;
        } else {
            // Wine: each section within SizeOfImage to a whole page; its data
            // from PointerToRawData rounded down to 512 bytes, in units of
            // 512, as far as its size in memory, beginning inside the file
            // and ending within the file's last unit.  None where
            // PointerToRawData is 0.
            uint32_t start = rawOffset & ~(kSectorSize - 1);
            uint32_t dataSize =
                (rawSize + (rawOffset & (kSectorSize - 1)) + kSectorSize - 1) & ~(kSectorSize - 1);
            if (dataSize > extent) dataSize = extent;
            if (rawOffset == 0) dataSize = 0;
            uint32_t end = address + extent;
            uint32_t dataEnd = start + dataSize;
            maps = maps && address <= image->size && end <= image->size && end >= address &&
                   (dataSize == 0 ||
                    (rawOffset < image->fileSize && dataEnd <= fileEnd && dataEnd >= start));
            section.extent = extent;
            section.dataSize = dataSize;
            section.fileStart = start;
        }
    }
    image->sectionCount = headers.sectionCount;
    return maps;
}

// The headers of a file, checked by the loaders' rules; false for a file
// that one of them refuses.  Its section table is read here, once.
bool readFileHeaders(const ImageSource& source, Image* image) {
    Headers headers{};
    image->fileSize = source.size;
    if (!readNtHeaders(source, &headers)) return false;
    // Wine: a placeholder is no library.
    unsigned char mark[sizeof kPlaceholderMark];
    if (readFileBytes(source, kMarkOffset, source.size, mark, sizeof mark) &&
        std::memcmp(mark, kPlaceholderMark, sizeof mark) == 0)
        return false;
    // The headers run to SizeOfHeaders or the section table's end, as far
    // as the file goes (Wine); the rest of their last page reads as zeros,
    // and the loader reads the export directory's entry from there.
    uint64_t optional = uint64_t{headers.signature} + 4 + kFileHeaderSize;
    uint64_t tableStart = optional + headers.optionalSize;
    uint64_t tableEnd = tableStart + headers.sectionCount * kSectionHeaderSize;
    uint32_t declaredHeaders = little32(headers.core + 60);
    uint64_t headersSize = tableEnd > declaredHeaders ? tableEnd : declaredHeaders;
    if (headersSize > source.size) headersSize = source.size;
    image->headersSize = static_cast<uint32_t>(headersSize);
    for (uint32_t i = 92; i < sizeof headers.core; ++i)
        if (optional + i >= headersSize) headers.core[i] = 0;
    // This program's process, like the game's, has 2 GiB of addresses: no
    // larger image is mapped.
    uint64_t imageSize = roundUp(little32(headers.core + 56), kPageSize);
    image->size = imageSize >= kLargestImage ? 0 : static_cast<uint32_t>(imageSize);
    image->base = little32(headers.core + 28);
    unsigned char table[kMaxSections * kSectionHeaderSize];
    // Wine: at most 96 sections, the section table inside the file and
    // within SizeOfImage, and the NT headers with a whole optional header,
    // and the section table, inside the pages of the mapped headers.
    uint64_t headersEnd = roundUp(headersSize, kPageSize);
    bool maps = image->size != 0 && headers.sectionCount <= kMaxSections &&
                tableEnd <= source.size && tableEnd <= image->size &&
                headers.signature + uint64_t{kNtHeadersSize} <= headersEnd &&
                tableEnd <= headersEnd &&
                readFileBytes(source, tableStart, source.size, table,
                              headers.sectionCount * kSectionHeaderSize);
    maps = maps && layOutSections(table, headers, image);
    if (maps && little32(headers.core + 92) >= 1) {
        image->exportTable = little32(headers.core + 96);
        image->exportSize = little32(headers.core + 100);
    }
    return maps;
}

// The headers of an image the loader mapped, as its lookup takes them: its
// size and export table.
bool readMappedHeaders(const ImageSource& source, Image* image) {
    unsigned char dos[kDosHeaderSize];
    unsigned char nt[4 + kFileHeaderSize + kOptionalHeaderCore + 8];
    image->base = source.base;
    image->size = source.size;
    const unsigned char* optional = nt + 4 + kFileHeaderSize;
    bool read = source.size >= sizeof dos && source.read(source.context, 0, dos, sizeof dos) &&
                dos[0] == 'M' && dos[1] == 'Z' &&
                uint64_t{little32(dos + 0x3C)} + sizeof nt <= source.size &&
                source.read(source.context, little32(dos + 0x3C), nt, sizeof nt) &&
                std::memcmp(nt, "PE\0\0", 4) == 0 && little16(optional) == kMagicPe32;
    if (read) {
        uint64_t mappedSize = roundUp(little32(optional + 56), kPageSize);
        if (mappedSize < image->size) image->size = static_cast<uint32_t>(mappedSize);
        if (little32(optional + 92) >= 1) {
            image->exportTable = little32(optional + 96);
            image->exportSize = little32(optional + 100);
        }
    }
    return read;
}

// The stream behind findFileExport.
bool readStream(void* context, uint32_t offset, void* bytes, uint32_t count) {
    FILE* file = static_cast<FILE*>(context);
    return offset <= 0x7FFFFFFFu && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(bytes, 1, count, file) == count;
}

// The file's length, as far as an image can reach (4 GiB), or -1.
int64_t fileLength(FILE* file) {
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    return size < 0 ? -1 : (uint64_t(size) > UINT32_MAX ? int64_t{UINT32_MAX} : size);
}

}  // namespace

ImageExport findImageExport(const ImageSource& source, const char* name) {
    Image image{};
    image.source = &source;
    bool headers =
        source.mapped ? readMappedHeaders(source, &image) : readFileHeaders(source, &image);
    return headers ? lookUp(image, name) : ImageExport::notAnImage;
}

ImageExport findFileExport(FILE* file, const char* name) {
    int64_t size = fileLength(file);
    ImageSource source{readStream, file, static_cast<uint32_t>(size)};
    return size >= 0 ? findImageExport(source, name) : ImageExport::notAnImage;
}

bool isFileImage(FILE* file) {
    int64_t size = fileLength(file);
    ImageSource source{readStream, file, static_cast<uint32_t>(size)};
    Image image{};
    image.source = &source;
    return size >= 0 && readFileHeaders(source, &image);
}
