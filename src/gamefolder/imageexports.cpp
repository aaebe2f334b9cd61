// imageexports.cpp: the export name table of a PE image, read from the
// file's bytes.  Every offset and count comes from the file, so each is
// checked against the file's size in 64-bit arithmetic before it is used;
// reads go through the caller's function into small buffers on the stack.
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

// The image as far as its headers tell: where its section table lies and
// where its export table is.
struct Image {
    const ImageSource* source;
    uint64_t sections;  // file offset of the section table
    uint32_t sectionCount;
    uint32_t headersSize;  // SizeOfHeaders, at most the file's size
    uint32_t exportTable;  // relative virtual address, 0 for none
};

// Reads `count` bytes at `offset`, which may lie anywhere in 64 bits.
bool readFile(const ImageSource& source, uint64_t offset, void* bytes, uint32_t count) {
    return offset + count <= source.size &&
           source.read(source.context, static_cast<uint32_t>(offset), bytes, count);
}

// The file offset of `count` bytes at the relative virtual address `rva`,
// when they lie whole in the headers or in one section's data in the file.
bool locate(const Image& image, uint64_t rva, uint64_t count, uint32_t* offset) {
    bool found = rva + count <= image.headersSize;
    if (found) *offset = static_cast<uint32_t>(rva);
    for (uint32_t i = 0; !found && i < image.sectionCount; ++i) {
        unsigned char header[kSectionHeaderSize];
        if (!readFile(*image.source, image.sections + uint64_t{i} * kSectionHeaderSize, header,
                      sizeof header))
            return false;
        uint32_t address = little32(header + 12);
        uint32_t rawSize = little32(header + 16);
        uint32_t rawOffset = little32(header + 20);
        if (rva >= address && rva + count <= uint64_t{address} + rawSize) {
            found = true;
            *offset = static_cast<uint32_t>(rawOffset + (rva - address));
        }
    }
    return found;
}

// Reads `count` bytes at `rva`.
bool readAddress(const Image& image, uint64_t rva, void* bytes, uint32_t count) {
    uint32_t offset = 0;
    return locate(image, rva, count, &offset) && readFile(*image.source, offset, bytes, count);
}

// The export table's address from the optional header at `optional` of
// `size` bytes whose first bytes are `core`; 0 when it has none.
uint32_t exportTableOf(const ImageSource& source, uint64_t optional, uint32_t size,
                       const unsigned char* core) {
    unsigned char entry[8];
    bool listed = little32(core + 92) >= 1 && size >= kExportDirectoryEntry + sizeof entry &&
                  readFile(source, optional + kExportDirectoryEntry, entry, sizeof entry);
    return listed ? little32(entry) : 0;
}

// Whether every section's data lies in the file, as the loader requires
// before it maps an image.
bool sectionsInFile(const Image& image) {
    bool inFile = true;
    for (uint32_t i = 0; inFile && i < image.sectionCount; ++i) {
        unsigned char header[kSectionHeaderSize];
        inFile = readFile(*image.source, image.sections + uint64_t{i} * kSectionHeaderSize, header,
                          sizeof header);
        uint32_t rawSize = little32(header + 16);
        if (inFile && rawSize != 0)
            inFile = uint64_t{little32(header + 20)} + rawSize <= image.source->size;
    }
    return inFile;
}

// The headers of an i386 PE32 image that the loader would map; false for
// any other file.
bool readHeaders(const ImageSource& source, Image* image) {
    unsigned char dos[64];
    if (!readFile(source, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    uint64_t signature = little32(dos + 0x3C);
    unsigned char file[4 + kFileHeaderSize];
    if (!readFile(source, signature, file, sizeof file) || std::memcmp(file, "PE\0\0", 4) != 0 ||
        little16(file + 4) != kMachineI386)
        return false;
    uint64_t optional = signature + sizeof file;
    uint32_t optionalSize = little16(file + 4 + 16);
    unsigned char core[kOptionalHeaderCore];
    if (optionalSize < sizeof core || !readFile(source, optional, core, sizeof core) ||
        little16(core) != kMagicPe32)
        return false;
    image->source = &source;
    image->sections = optional + optionalSize;
    image->sectionCount = little16(file + 4 + 2);
    image->headersSize = little32(core + 60);
    image->exportTable = exportTableOf(source, optional, optionalSize, core);
    return image->headersSize <= source.size && sectionsInFile(*image);
}

// Whether the NUL-terminated string at `rva` is exactly `name`.
bool nameMatches(const Image& image, uint32_t rva, const char* name, uint32_t length) {
    char text[kNameCapacity];
    return readAddress(image, rva, text, length + 1) && std::memcmp(text, name, length + 1) == 0;
}

// Whether `count` entries of `width` bytes at `rva` lie whole in the file.
bool tableInFile(const Image& image, uint32_t rva, uint32_t count, uint32_t width) {
    uint32_t offset = 0;
    return locate(image, rva, uint64_t{count} * width, &offset);
}

// Whether the export table at `rva` names `name` with an entry point, as
// the loader's lookup by name finds it: the name, its ordinal within the
// address table, and an address that is not zero.  A table whose counts
// reach past its section counts as one without the name.
bool tableExports(const Image& image, uint32_t rva, const char* name) {
    unsigned char directory[kExportDirectorySize];
    size_t length = std::strlen(name);
    if (length >= kNameCapacity || !readAddress(image, rva, directory, sizeof directory))
        return false;
    uint32_t functionCount = little32(directory + 20);
    uint32_t nameCount = little32(directory + 24);
    uint32_t functions = little32(directory + 28);
    uint32_t names = little32(directory + 32);
    uint32_t ordinals = little32(directory + 36);
    if (!tableInFile(image, functions, functionCount, 4) ||
        !tableInFile(image, names, nameCount, 4) || !tableInFile(image, ordinals, nameCount, 2))
        return false;
    bool found = false;
    bool intact = true;
    for (uint32_t i = 0; !found && intact && i < nameCount; ++i) {
        unsigned char entry[4];
        intact = readAddress(image, names + uint64_t{i} * 4, entry, 4);
        if (intact && nameMatches(image, little32(entry), name, static_cast<uint32_t>(length))) {
            unsigned char ordinal[2];
            unsigned char address[4];
            found = readAddress(image, ordinals + uint64_t{i} * 2, ordinal, 2) &&
                    little16(ordinal) < functionCount &&
                    readAddress(image, functions + uint64_t{little16(ordinal)} * 4, address, 4) &&
                    little32(address) != 0;
            intact = found;
        }
    }
    return found;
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
    if (!readHeaders(source, &image)) return ImageExport::notAnImage;
    bool exported = image.exportTable != 0 && tableExports(image, image.exportTable, name);
    return exported ? ImageExport::exported : ImageExport::withoutExport;
}

ImageExport findFileExport(FILE* file, const char* name) {
    ImageExport result = ImageExport::notAnImage;
    long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    if (size >= 0) {
        ImageSource source{readStream, file, static_cast<uint32_t>(size)};
        result = findImageExport(source, name);
    }
    return result;
}
