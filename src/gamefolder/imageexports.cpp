// imageexports.cpp: the export lookup of a PE image, read from the file's
// bytes as the loader would map them, or from the image the loader mapped.
//
// A file first passes the rules by which the loaders map an image or
// refuse it; one that fails is no image.  Each rule names its source:
// "Wine" for what Wine's loader (8.0 and 10.0, measured by loading crafted
// files) checks before it maps a file or where it faults; "PE format" for
// a rule that Microsoft's PE format documentation makes a "must", which
// Windows enforces and Wine does not; "Windows" for the one rule of
// Windows kept that the documentation does not make a "must"; "this
// reader" for a bound of its own, which only ever counts a file as no
// image.  A file that passes is read through the same layout that Wine
// gives it in memory.
//
// After mapping, the loader rewrites bytes of the image: it applies the
// base relocations wherever it puts the image away from its preferred base
// (a base taken by another module, and under Wine 10 and Windows' ASLR a
// base of their own choice, which no file tells), and writes the load
// configuration's security cookie.  A relocation directory or a load
// configuration on which the loader would fault makes the file no image.
// The bytes that the loader may rewrite are not known ahead, so a lookup
// in a file that reads any of them is broken.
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
// The data directories, 8 bytes each after the optional header's first 96.
constexpr uint32_t kDirectories = 96;
constexpr uint32_t kExportEntry = 0;
constexpr uint32_t kRelocationEntry = 5;
constexpr uint32_t kLoadConfigEntry = 10;
// Fields of a 32-bit load configuration directory after its own size:
// the security cookie's address, the table of safe exception handlers
// and their count.
constexpr uint32_t kCookieField = 0x3C;
constexpr uint32_t kHandlerTableField = 0x40;
constexpr uint32_t kHandlerCountField = 0x44;
// IMAGE_FILE_RELOCS_STRIPPED: the image can only go at its preferred base.
constexpr uint16_t kRelocationsStripped = 0x0001;
// Base relocation types that a 32-bit image uses: none, the high and the
// low half of a 32-bit address, and the whole address.
constexpr uint16_t kRelocationNone = 0;
constexpr uint16_t kRelocationHigh = 1;
constexpr uint16_t kRelocationLow = 2;
constexpr uint16_t kRelocationWhole = 3;
// This reader: the most relocation data it walks, far above what any
// library of this size holds, so that no file stalls the start.
constexpr uint32_t kMaxRelocationData = 0x100000;
// This reader: the most safe exception handlers it reads the table of.
constexpr uint32_t kMaxHandlers = 0x4000;
// The addresses where the loader maps an image that cannot be moved at its
// own base.  Windows: a 32-bit process that is not large-address aware has
// none below 64 KiB nor from the system's shared page at 0x7FFE0000 on.
// Wine (measured): it maps none in the first MiB above 64 KiB, which it
// keeps for DOS programs, nor at 0x7FFC0000, though both show as free;
// this reader takes none from 0x7F000000 on, where Wine keeps its heaps.
constexpr uint32_t kLowestBase = 0x110000;
constexpr uint32_t kUserSpaceEnd = 0x7F000000;
constexpr uint32_t kBaseUnit = 0x10000;
constexpr uint32_t kPageSize = 0x1000;
// The address space of a 32-bit process that is not large-address aware.
constexpr uint64_t kLargestImage = 0x80000000;
// Wine: the largest image that the loader is sure to find room for in a
// 32-bit process that has loaded its libraries.  Wine 8 and 10 map images
// of 256 and 512 MiB and refuse ones of 1 GiB and more (error 8).
constexpr uint64_t kLargestMappedImage = 0x20000000;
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
// written (copy on write) or run; writable when it may be written.
constexpr uint32_t kSectionWritable = 0x80000000;
constexpr uint32_t kSectionReadable = 0x40000000 | kSectionWritable | 0x20000000;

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
    bool writable;
};

// The ranges of the image that a lookup in a file read, so that they can
// be held against the bytes that the loader rewrites; `full` when there
// were more than it keeps.
constexpr uint32_t kMaxReads = 128;
struct ReadLog {
    uint32_t start[kMaxReads];
    uint32_t end[kMaxReads];
    uint32_t count;
    bool full;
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
    // A file: whether the loader can move it (it is not marked as stripped
    // of its relocations), its relocation directory (0 for none), and the
    // place of the security cookie that the loader writes, if any.
    bool relocatable;
    uint32_t relocations;
    uint32_t relocationsSize;
    bool cookie;
    uint32_t cookieAt;
    ReadLog* log;  // where a lookup in the file notes what it read, or null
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
    ReadLog* log = image.log;
    if (inside && log != nullptr && count > 0) {
        bool joined = log->count > 0 && log->end[log->count - 1] == rva;
        if (joined) {
            log->end[log->count - 1] = rva + count;
        } else if (log->count < kMaxReads) {
            log->start[log->count] = rva;
            log->end[log->count] = rva + count;
            ++log->count;
        } else {
            log->full = true;
        }
    }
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
    uint16_t characteristics;
    unsigned char core[kDirectories + 16 * 8];  // with the 16 directory entries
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
    headers->characteristics = little16(file + 4 + 18);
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
    (void)declaredHeaders;
    // PE format: "[SectionAlignment] must be greater than or equal to
    // FileAlignment"; "If the SectionAlignment is less than the
    // architecture's page size, then FileAlignment must match
    // SectionAlignment."  (That FileAlignment "should be a power of 2
    // between 512 and 64 K" is no "must": Windows and Wine map others.)
    // This reader: a section alignment that is a power of two, so that
    // sections lie on whole pages from a page on, as it lays them out.
    bool maps = isPowerOfTwo(sectionAlignment) && sectionAlignment >= fileAlignment &&
                (sectionAlignment >= kPageSize || sectionAlignment == fileAlignment);
    // Wine: a section alignment below a page maps the file whole, as it is.
    image->flat = sectionAlignment < kPageSize;
    uint64_t previousEnd = tableEnd;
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
        // PE format: "the VAs for sections must be assigned by the linker so
        // that they are in ascending order ..., and they must be a multiple
        // of the SectionAlignment value".  Wine: a section mapped over the
        // NT headers or the section table (one at address 0) makes its
        // loader fault, as it reads them again after mapping.
        maps = maps && address >= previousEnd && address % sectionAlignment == 0;
        previousEnd = address + roundUp(virtualSize != 0 ? virtualSize : rawSize, sectionAlignment);
        Section& section = image->sections[i];
        section.address = address;
        section.readable = (flags & kSectionReadable) != 0;
        section.writable = (flags & kSectionWritable) != 0;
        if (image->flat) {
            // Wine: the file's data lies at its own offsets.  Windows: no
            // section ends past SizeOfImage, "the size of the image ... as
            // the image is loaded in memory" (not a "must"; Wine maps it).
            maps = maps && address == rawOffset && address + uint64_t{virtualSize} <= image->size;
            section.readable = true;
            section.extent = virtualSize;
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

uint32_t directoryAddress(const Headers& headers, uint32_t entry) {
    return little32(headers.core + kDirectories + 8 * entry);
}

uint32_t directorySize(const Headers& headers, uint32_t entry) {
    return little32(headers.core + kDirectories + 8 * entry + 4);
}

// Whether `count` bytes at `rva` lie inside one section of a file's image
// that the loader maps with some access, and with `write` for writing.
bool inSection(const Image& image, uint64_t rva, uint32_t count, bool write) {
    bool found = false;
    for (uint32_t i = 0; !found && i < image.sectionCount; ++i) {
        const Section& section = image.sections[i];
        found = rva >= section.address &&
                rva + count <= uint64_t{section.address} + section.extent && section.readable &&
                (section.writable || !write);
    }
    return found;
}

// Whether the `count` bytes at `rva` of a file's image can all be read.
bool readable(const Image& image, uint32_t rva, uint32_t count) {
    unsigned char part[256];
    bool read = true;
    for (uint32_t done = 0; read && done < count; done += sizeof part) {
        uint32_t size = count - done < sizeof part ? count - done : sizeof part;
        read = readFileImage(image, rva + done, part, size);
    }
    return read;
}

// Whether a lookup read any byte from `start` up to `end`.
bool wasRead(const ReadLog& log, uint64_t start, uint64_t end) {
    bool met = log.full;
    for (uint32_t i = 0; !met && i < log.count; ++i) met = start < log.end[i] && log.start[i] < end;
    return met;
}

// A walk of the relocations: whether the load configuration's cookie and
// handler table addresses (directory at `loadConfig`) are relocated whole
// and whether its handler count is rewritten, and whether a relocation
// rewrites a byte that `log` holds.
struct RelocationWalk {
    uint64_t loadConfig;
    const ReadLog* log;
    bool cookieRelocated;
    bool tableRelocated;
    bool countRewritten;
    bool touched;
};

// Walks a file's relocation directory as the loader applies it; false where
// the loader would fault, stall or refuse.
bool walkRelocations(const Image& image, RelocationWalk* walk) {
    uint64_t at = image.relocations;
    uint64_t end = at + image.relocationsSize;
    // Wine: the loader reads the directory where it points and faults
    // outside the image or on a page that cannot be read.  PE format: "Each
    // block must start on a 32-bit boundary."  This reader: no more than
    // kMaxRelocationData of it.
    bool sound = end <= image.size && image.relocationsSize <= kMaxRelocationData && at % 4 == 0;
    while (sound && at + 8 <= end) {
        unsigned char block[8];
        sound = readFileImage(image, static_cast<uint32_t>(at), block, sizeof block);
        uint32_t page = little32(block);
        uint32_t size = little32(block + 4);
        // PE format: the block's size counts its header, and the next block
        // starts on a 32-bit boundary.  Wine: a block shorter than its
        // header, or one past the directory's end, has the loader read on
        // past it (it faults, and Wine 10 stalls).
        sound = sound && size >= 8 && size % 4 == 0 && size <= end - at;
        uint32_t entries = sound ? (size - 8) / 2 : 0;
        for (uint32_t done = 0; sound && done < entries;) {
            unsigned char chunk[512];
            uint32_t count = entries - done < 256 ? entries - done : 256;
            sound =
                readFileImage(image, static_cast<uint32_t>(at + 8 + done * 2), chunk, count * 2);
            for (uint32_t k = 0; sound && k < count; ++k) {
                uint16_t entry = little16(chunk + 2 * k);
                uint16_t type = static_cast<uint16_t>(entry >> 12);
                uint64_t target = uint64_t{page} + (entry & 0xFFF);
                uint32_t width = type == kRelocationWhole                            ? 4
                                 : type == kRelocationHigh || type == kRelocationLow ? 2
                                                                                     : 0;
                // Wine: a type of another machine stops the loader; it writes
                // into the sections it mapped (a byte elsewhere faults) and
                // reads the relocations as it goes, so none may rewrite them.
                sound = type == kRelocationNone ||
                        (width != 0 && inSection(image, target, width, false) &&
                         (target + width <= image.relocations || target >= end));
                if (type == kRelocationWhole && target == walk->loadConfig + kCookieField)
                    walk->cookieRelocated = true;
                if (type == kRelocationWhole && target == walk->loadConfig + kHandlerTableField)
                    walk->tableRelocated = true;
                if (width != 0 && target < walk->loadConfig + kHandlerCountField + 4 &&
                    target + width > walk->loadConfig + kHandlerCountField)
                    walk->countRewritten = true;
                if (width != 0 && walk->log != nullptr &&
                    wasRead(*walk->log, target, target + width))
                    walk->touched = true;
            }
            done += count;
        }
        at += size;
    }
    return sound;
}

// The load configuration directory of a file at `at`, `size` bytes, as the
// loader takes it: false where it would fault.  `walk` tells which of its
// fields the relocations move with the image.
bool checkLoadConfig(Image* image, uint32_t at, uint32_t size, const RelocationWalk& walk) {
    // Wine: the loader reads the directory where it points, and faults
    // outside the image or on a page that cannot be read.  Wine 8 reads as
    // far as the directory entry's size, Wine 10 (measured) as far as the
    // directory's own size field too, so the larger counts.  This reader:
    // no directory larger than a page.
    unsigned char fields[kHandlerCountField + 4];
    bool sound = uint64_t{at} + sizeof fields <= image->size &&
                 readFileImage(*image, at, fields, sizeof fields);
    uint32_t own = sound ? little32(fields) : 0;
    uint32_t span = size > own ? size : own;
    if (span < kCookieField + 4) span = kCookieField + 4;
    sound = sound && span <= kPageSize && uint64_t{at} + span <= image->size &&
            readable(*image, at, span);
    auto holds = [&](uint32_t field) { return size >= field + 4 || own >= field + 4; };
    uint32_t cookie = sound && holds(kCookieField) ? little32(fields + kCookieField) : 0;
    uint32_t rva = cookie - image->base;
    if (cookie != 0 && rva < image->size) {
        // Wine: the loader writes the cookie where the address points inside
        // the image, after it set the pages' access: in the headers or a
        // section not mapped for writing it faults.  Wine 10 (measured) reads
        // it first where it runs past the image's end, and faults there.
        sound = inSection(*image, rva, 4, true);
        image->cookie = true;
        image->cookieAt = rva;
    }
    // Wine 10 (measured): the loader reads the table of safe exception
    // handlers, as many entries as the count says: inside the image and
    // readable.
    bool handlers = sound && holds(kHandlerCountField);
    uint32_t count = handlers ? little32(fields + kHandlerCountField) : 0;
    uint32_t table = little32(fields + kHandlerTableField) - image->base;
    if (count != 0)
        sound = count <= kMaxHandlers && uint64_t{table} + uint64_t{count} * 4 <= image->size &&
                readable(*image, table, count * 4);
    // Wine: where the loader moves the image, an address that is not
    // relocated with it points anywhere, into the image too, and a count
    // that a relocation rewrites is any number.
    bool moves = image->relocatable;
    return sound && (cookie == 0 || !moves || walk.cookieRelocated) &&
           (count == 0 || !moves || walk.tableRelocated) && !(handlers && walk.countRewritten);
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
    uint32_t directories = little32(headers.core + 92);
    if (maps && directories > kExportEntry) {
        image->exportTable = directoryAddress(headers, kExportEntry);
        image->exportSize = directorySize(headers, kExportEntry);
    }
    // Wine: the loader moves any image that is not marked as stripped of
    // its relocations, applying those it has; one so marked only goes at
    // its base.
    image->relocatable = (headers.characteristics & kRelocationsStripped) == 0;
    if (maps && image->relocatable && directories > kRelocationEntry) {
        image->relocations = directoryAddress(headers, kRelocationEntry);
        image->relocationsSize = directorySize(headers, kRelocationEntry);
    }
    uint32_t loadConfig =
        directories > kLoadConfigEntry ? directoryAddress(headers, kLoadConfigEntry) : 0;
    RelocationWalk walk{loadConfig, nullptr, false, false, false, false};
    maps = maps && (image->relocations == 0 || image->relocationsSize == 0 ||
                    walkRelocations(*image, &walk));
    return maps &&
           (loadConfig == 0 ||
            checkLoadConfig(image, loadConfig, directorySize(headers, kLoadConfigEntry), walk));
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

// Wine: an image that the loader cannot move goes only at its preferred
// base, which must lie where the loader maps images and be free (error 487
// otherwise); PE format: ImageBase "must be a multiple of 64 K".
// Any image no larger than the loader is sure to find room for (error 8).
bool loaderFindsRoom(const ImageSource& source, const Image& image) {
    bool room = image.size <= kLargestMappedImage;
    if (!image.relocatable)
        room = room && image.base % kBaseUnit == 0 && image.base >= kLowestBase &&
               uint64_t{image.base} + image.size <= kUserSpaceEnd &&
               (source.baseFree == nullptr || source.baseFree(image.base, image.size));
    return room;
}

// The lookup in a file, held against the bytes that the loader rewrites:
// where it read any of them, its answer is not known ahead.
ImageExport lookUpInFile(Image& image, const char* name) {
    ReadLog log{};
    image.log = &log;
    ImageExport result = lookUp(image, name);
    image.log = nullptr;
    bool rewritten = image.cookie && wasRead(log, image.cookieAt, uint64_t{image.cookieAt} + 4);
    RelocationWalk walk{UINT64_MAX - kPageSize, &log, false, false, false, false};
    if (image.relocations != 0 && image.relocationsSize != 0 && walkRelocations(image, &walk))
        rewritten = rewritten || walk.touched;
    return rewritten ? ImageExport::broken : result;
}

}  // namespace

ImageExport findImageExport(const ImageSource& source, const char* name) {
    Image image{};
    image.source = &source;
    ImageExport result = ImageExport::notAnImage;
    if (source.mapped) {
        if (readMappedHeaders(source, &image)) result = lookUp(image, name);
    } else if (readFileHeaders(source, &image) && loaderFindsRoom(source, image)) {
        result = lookUpInFile(image, name);
    }
    return result;
}

bool isImage(const ImageSource& source) {
    Image image{};
    image.source = &source;
    return readFileHeaders(source, &image);
}

// Whole pages, as Wine maps a file's pages where their offsets allow, so
// that a byte that the model takes for zeros is copied all the same.
uint32_t imageParts(const ImageSource& source, FilePart* parts) {
    Image image{};
    image.source = &source;
    uint32_t count = 0;
    auto add = [&](uint64_t start, uint64_t end) {
        start = start / kPageSize * kPageSize;
        end = roundUp(end, kPageSize);
        if (end > source.size) end = source.size;
        if (start < end)
            parts[count++] =
                FilePart{static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
    };
    if (readFileHeaders(source, &image)) {
        add(0, image.flat ? image.size : image.headersSize);
        for (uint32_t i = 0; !image.flat && i < image.sectionCount; ++i)
            add(image.sections[i].fileStart,
                uint64_t{image.sections[i].fileStart} + image.sections[i].dataSize);
    }
    return count;
}
