// imageexports.cpp: the export lookup of a PE image, read from the file's
// bytes or from the image the loader mapped.  Every offset and count comes
// from the library, so each is checked in 64-bit arithmetic before it is
// used; reads go through the caller's function into small buffers on the
// stack.  The section table is read once, and the lookup is the loader's
// binary search, so a file of any size costs a few dozen reads.
#include "imageexports.h"

#include <cstring>

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
// The optional header up to its directory count, and its first directory.
constexpr uint32_t kOptionalHeaderCore = 96;
constexpr uint32_t kExportDirectoryEntry = 96;
constexpr uint32_t kExportDirectorySize = 40;
// The longest export name looked up, with its terminator.
constexpr uint32_t kNameCapacity = 64;

uint16_t little16(const unsigned char* bytes) {
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t little32(const unsigned char* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The part of a section's data that the file holds: relative virtual
// addresses [address, end) at `offset` of the file.
struct Piece {
    uint64_t address;
    uint64_t end;
    uint64_t offset;
};

// The image as far as its headers tell.
struct Image {
    const ImageSource* source;
    uint32_t size;         // the file's length, or the mapped image's size
    uint32_t headersSize;  // a file's SizeOfHeaders, at most its length
    // A file's sections that hold data, in the order of its section table;
    // `ordered` when each lies wholly above the one before.
    Piece pieces[kMaxSections];
    uint32_t pieceCount;
    bool ordered;
    uint32_t exportTable;  // relative virtual address, 0 for none
    uint32_t exportSize;
};

// Reads `count` bytes at `offset` of the source, which may lie anywhere in
// 64 bits.
bool readRaw(const ImageSource& source, uint32_t size, uint64_t offset, void* bytes,
             uint32_t count) {
    return offset + count <= size &&
           source.read(source.context, static_cast<uint32_t>(offset), bytes, count);
}

// The first of the file's pieces that holds `rva`, or pieceCount for none:
// found by halving where they are ordered, as they are in every image that
// a linker writes, else one by one.
uint32_t pieceOf(const Image& image, uint64_t rva) {
    uint32_t found = image.pieceCount;
    uint32_t low = 0;
    uint32_t high = image.pieceCount;
    while (found == image.pieceCount && low < high) {
        uint32_t middle = image.ordered ? low + (high - low) / 2 : low;
        const Piece& piece = image.pieces[middle];
        if (rva >= piece.address && rva < piece.end) {
            found = middle;
        } else if (image.ordered && rva < piece.address) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return found;
}

// The bytes from the relative virtual address `rva` to the end of the part
// of the image that holds them, and the offset of `rva` in the source; 0
// when no part holds it.  A mapped image is one part.  In a file the parts
// are the headers and each section's data as far as the file holds it:
// the loader maps a section whose data begins in the file and runs past its
// end, so what follows the end is not there to be read.
uint64_t reach(const Image& image, uint64_t rva, uint64_t* offset) {
    uint64_t available = 0;
    if (image.source->mapped || rva < image.headersSize) {
        *offset = rva;
        available = image.source->mapped ? (rva < image.size ? image.size - rva : 0)
                                         : image.headersSize - rva;
    } else {
        uint32_t found = pieceOf(image, rva);
        if (found < image.pieceCount) {
            const Piece& piece = image.pieces[found];
            *offset = piece.offset + (rva - piece.address);
            available = piece.end - rva;
        }
    }
    return available;
}

// Reads `count` bytes at `rva`, all of them in one part of the image.
bool readAddress(const Image& image, uint64_t rva, void* bytes, uint32_t count) {
    uint64_t offset = 0;
    return reach(image, rva, &offset) >= count &&
           readRaw(*image.source, image.size, offset, bytes, count);
}

// Compares the text at `rva` with `name` of `length` characters as strcmp
// does, reading only the bytes that strcmp reads: the sign into *order.
// False when one of those bytes is not in the image.
bool compareName(const Image& image, uint32_t rva, const char* name, uint32_t length, int* order) {
    unsigned char text[kNameCapacity];
    uint64_t offset = 0;
    uint64_t available = reach(image, rva, &offset);
    uint32_t count = available < length + 1 ? static_cast<uint32_t>(available) : length + 1;
    uint32_t got = count;
    // Where the bytes cannot be read at once (a mapped page that cannot be
    // read), the comparison may still end before that page.
    if (count > 0 && !readRaw(*image.source, image.size, offset, text, count)) {
        got = 0;
        while (got < count && readRaw(*image.source, image.size, offset + got, text + got, 1))
            ++got;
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
// is not zero; an address inside the export directory is a forwarder.
ImageExport entryPoint(const Image& image, const unsigned char* directory, uint64_t ordinalAt) {
    uint32_t functionCount = little32(directory + 20);
    uint32_t functions = little32(directory + 28);
    unsigned char ordinal[2];
    unsigned char address[4];
    ImageExport result = ImageExport::broken;
    if (readAddress(image, ordinalAt, ordinal, sizeof ordinal)) {
        uint32_t index = little16(ordinal);
        if (index >= functionCount) {
            result = ImageExport::withoutExport;
        } else if (readAddress(image, functions + uint64_t{index} * 4, address, sizeof address)) {
            uint32_t target = little32(address);
            bool forwarder = target >= image.exportTable &&
                             target < uint64_t{image.exportTable} + image.exportSize;
            result = target == 0 ? ImageExport::withoutExport
                     : forwarder ? ImageExport::forwarded
                                 : ImageExport::exported;
        }
    }
    return result;
}

// The loader's lookup by name: a binary search over the name table with
// the midpoint (low + high) / 2, the count taken as a signed 32-bit number,
// comparing as strcmp does.  Each entry it reads must be in the image; the
// first that is not makes the table broken.
ImageExport lookUp(const Image& image, const char* name) {
    unsigned char directory[kExportDirectorySize];
    size_t length = std::strlen(name);
    if (image.exportTable == 0 || length >= kNameCapacity) return ImageExport::withoutExport;
    if (!readAddress(image, image.exportTable, directory, sizeof directory))
        return ImageExport::broken;
    uint32_t nameCount = little32(directory + 24);
    uint32_t names = little32(directory + 32);
    uint32_t ordinals = little32(directory + 36);
    int64_t low = 0;
    int64_t high = static_cast<int32_t>(nameCount - 1);
    ImageExport result = ImageExport::withoutExport;
    bool searching = true;
    while (searching && low <= high) {
        int64_t middle = (low + high) / 2;
        unsigned char entry[4];
        int order = 0;
        if (!readAddress(image, names + uint64_t(middle) * 4, entry, sizeof entry) ||
            !compareName(image, little32(entry), name, static_cast<uint32_t>(length), &order)) {
            result = ImageExport::broken;
            searching = false;
        } else if (order == 0) {
            result = entryPoint(image, directory, ordinals + uint64_t(middle) * 2);
            searching = false;
        } else if (order > 0) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return result;
}

// The headers of an i386 PE32 image that the loader would map; false for
// any other file.  A file's section table is read here, once.
bool readHeaders(const ImageSource& source, Image* image) {
    image->source = &source;
    image->size = source.size;
    unsigned char dos[64];
    if (!readRaw(source, source.size, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    uint64_t signature = little32(dos + 0x3C);
    unsigned char file[4 + kFileHeaderSize];
    if (!readRaw(source, source.size, signature, file, sizeof file) ||
        std::memcmp(file, "PE\0\0", 4) != 0 || little16(file + 4) != kMachineI386)
        return false;
    uint64_t optional = signature + sizeof file;
    uint32_t optionalSize = little16(file + 4 + 16);
    unsigned char core[kOptionalHeaderCore];
    if (optionalSize < sizeof core || !readRaw(source, source.size, optional, core, sizeof core) ||
        little16(core) != kMagicPe32)
        return false;
    unsigned char entry[8];
    if (little32(core + 92) >= 1 && optionalSize >= kExportDirectoryEntry + sizeof entry &&
        readRaw(source, source.size, optional + kExportDirectoryEntry, entry, sizeof entry)) {
        image->exportTable = little32(entry);
        image->exportSize = little32(entry + 4);
    }
    if (source.mapped) {
        // The loader mapped SizeOfImage bytes; nothing beyond belongs to it.
        uint32_t mappedSize = little32(core + 56);
        if (mappedSize < image->size) image->size = mappedSize;
        return true;
    }
    image->headersSize = little32(core + 60);
    uint32_t sectionCount = little16(file + 4 + 2);
    unsigned char table[kMaxSections * kSectionHeaderSize];
    bool mapsAll = image->headersSize <= source.size && sectionCount <= kMaxSections &&
                   readRaw(source, source.size, optional + optionalSize, table,
                           sectionCount * kSectionHeaderSize);
    image->ordered = true;
    for (uint32_t i = 0; mapsAll && i < sectionCount; ++i) {
        const unsigned char* header = table + i * kSectionHeaderSize;
        uint64_t rawSize = little32(header + 16);
        uint64_t rawOffset = little32(header + 20);
        mapsAll = rawSize == 0 || rawOffset < source.size;
        uint64_t inFile = source.size - rawOffset;
        if (mapsAll && rawSize != 0) {
            Piece piece{little32(header + 12), 0, rawOffset};
            piece.end = piece.address + (rawSize < inFile ? rawSize : inFile);
            if (image->pieceCount > 0 && piece.address < image->pieces[image->pieceCount - 1].end)
                image->ordered = false;
            image->pieces[image->pieceCount++] = piece;
        }
    }
    return mapsAll;
}

// The stream behind findFileExport.
bool readStream(void* context, uint32_t offset, void* bytes, uint32_t count) {
    FILE* file = static_cast<FILE*>(context);
    return offset <= 0x7FFFFFFFu && std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
           std::fread(bytes, 1, count, file) == count;
}

}  // namespace

ImageExport findImageExport(const ImageSource& source, const char* name) {
    Image image{};
    return readHeaders(source, &image) ? lookUp(image, name) : ImageExport::notAnImage;
}

ImageExport findFileExport(FILE* file, const char* name) {
    ImageExport result = ImageExport::notAnImage;
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (size >= 0) {
        // No image reaches past 4 GiB; a larger file is read as far as that.
        uint64_t whole = static_cast<uint64_t>(size);
        uint32_t within = whole > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(whole);
        ImageSource source{readStream, file, within};
        result = findImageExport(source, name);
    }
    return result;
}
