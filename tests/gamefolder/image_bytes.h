// image_bytes.h: hand-made PE32 i386 library images for the tests of the
// export reader and of the check: a small one with the file offsets of the
// fields that the tests break, one with names in any order, one of 96
// sections and a million names, and the same laid out as the loader maps
// them.  Each has the fields that the real loader needs to map it: a base
// address, alignments, system versions and readable sections.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// One section of 0x200 bytes at file offset 0x200 (address 0x1000) holding
// the export table: two functions, the names "other" and "patch".
constexpr uint32_t kImageSize = 0x400;
constexpr uint32_t kLfanew = 0x3C;
constexpr uint32_t kMachine = 0x44;
constexpr uint32_t kSectionCount = 0x46;
constexpr uint32_t kOptionalSize = 0x54;
constexpr uint32_t kMagic = 0x58;
constexpr uint32_t kImageSizeField = 0x58 + 56;
constexpr uint32_t kHeadersSize = 0x58 + 60;
constexpr uint32_t kDirectoryCount = 0x58 + 92;
constexpr uint32_t kExportAddress = 0x58 + 96;
constexpr uint32_t kSection = 0x58 + 0xE0;
constexpr uint32_t kExports = 0x200;
constexpr uint32_t kFunctions = 0x240;
constexpr uint32_t kNames = 0x250;
constexpr uint32_t kOrdinals = 0x260;

inline void put(std::string& bytes, uint32_t offset, uint32_t width, uint32_t value) {
    for (uint32_t i = 0; i < width; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// Section flags: initialised data, readable.
constexpr uint32_t kReadableData = 0x40000040;

// The headers of a DLL for 32-bit machines with `sections` sections, up to
// the section table: what every image below shares.
inline void putHeaders(std::string& bytes, uint32_t sections, uint32_t imageSize,
                       uint32_t headersSize) {
    bytes.replace(0, 2, "MZ");
    put(bytes, kLfanew, 4, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    put(bytes, kMachine, 2, 0x014C);
    put(bytes, kSectionCount, 2, sections);
    put(bytes, kOptionalSize, 2, 0xE0);
    put(bytes, 0x56, 2, 0x2102);  // an executable DLL for 32-bit machines
    put(bytes, kMagic, 2, 0x010B);
    put(bytes, kMagic + 28, 4, 0x10000000);  // ImageBase
    put(bytes, kMagic + 32, 4, 0x1000);      // SectionAlignment
    put(bytes, kMagic + 36, 4, 0x200);       // FileAlignment
    put(bytes, kMagic + 40, 2, 4);           // MajorOperatingSystemVersion
    put(bytes, kMagic + 48, 2, 4);           // MajorSubsystemVersion
    put(bytes, kImageSizeField, 4, imageSize);
    put(bytes, kHeadersSize, 4, headersSize);
    put(bytes, kMagic + 68, 2, 2);  // Subsystem: Windows GUI
    put(bytes, kDirectoryCount, 4, 16);
}

// `second`, the second name, is "patch" unless a test names another.
inline std::string handMadeImage(const char* second = "patch") {
    std::string bytes(kImageSize, '\0');
    putHeaders(bytes, 1, 0x2000, 0x200);
    put(bytes, kExportAddress, 4, 0x1000);
    put(bytes, kExportAddress + 4, 4, 0x100);
    bytes.replace(kSection, 6, ".edata");
    put(bytes, kSection + 8, 4, 0x200);    // size in memory
    put(bytes, kSection + 12, 4, 0x1000);  // address
    put(bytes, kSection + 16, 4, 0x200);   // size in the file
    put(bytes, kSection + 20, 4, 0x200);   // offset in the file
    put(bytes, kSection + 36, 4, kReadableData);
    put(bytes, kExports + 20, 4, 2);  // functions
    put(bytes, kExports + 24, 4, 2);  // names
    put(bytes, kExports + 28, 4, 0x1040);
    put(bytes, kExports + 32, 4, 0x1050);
    put(bytes, kExports + 36, 4, 0x1060);
    put(bytes, kFunctions, 4, 0x1100);
    put(bytes, kFunctions + 4, 4, 0x1104);
    put(bytes, kNames, 4, 0x1070);
    put(bytes, kNames + 4, 4, 0x1078);
    put(bytes, kOrdinals, 2, 0);
    put(bytes, kOrdinals + 2, 2, 1);
    bytes.replace(0x270, 5, "other");
    bytes.replace(0x278, std::strlen(second), second);
    return bytes;
}

inline uint32_t get32(const std::string& bytes, uint32_t offset) {
    uint32_t value = 0;
    for (uint32_t i = 4; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
    return value;
}

// The small image with the names `names` in this order, each with its own
// function; the name entry `outside`, if any, points far outside the image.
inline std::string namedImage(const std::vector<std::string>& names,
                              uint32_t outside = UINT32_MAX) {
    std::string bytes = handMadeImage();
    bytes.replace(kExports, 0x200, std::string(0x200, '\0'));
    uint32_t count = static_cast<uint32_t>(names.size());
    uint32_t functions = kExports + 0x28;
    uint32_t table = functions + 4 * count;
    uint32_t ordinals = table + 4 * count;
    uint32_t text = ordinals + 2 * count;
    put(bytes, kExports + 20, 4, count);
    put(bytes, kExports + 24, 4, count);
    put(bytes, kExports + 28, 4, functions - kExports + 0x1000);
    put(bytes, kExports + 32, 4, table - kExports + 0x1000);
    put(bytes, kExports + 36, 4, ordinals - kExports + 0x1000);
    for (uint32_t i = 0; i < count; ++i) {
        put(bytes, functions + 4 * i, 4, 0x1180 + i);
        put(bytes, table + 4 * i, 4, i == outside ? 0x7FFF0000 : text - kExports + 0x1000);
        put(bytes, ordinals + 2 * i, 2, i);
        bytes.replace(text, names[i].size(), names[i]);
        text += static_cast<uint32_t>(names[i].size()) + 1;
    }
    return bytes;
}

// An image of `sections` sections of 0x200 bytes whose last one holds an
// export table of `names` names, sorted: all but the last read "aaa", the
// last "patch".
inline std::string largeImage(uint32_t sections, uint32_t names) {
    const uint32_t headers = (0x178 + sections * 40 + 0x1FF) & ~0x1FFu;
    const uint32_t last = headers + (sections - 1) * 0x200;
    // The sections a page apart from the first page after the headers.
    const uint32_t first = (headers + 0xFFF) & ~0xFFFu;
    const uint32_t lastAddress = first + 0x1000 * (sections - 1);
    const uint32_t exportSize = 0x40 + names * 6;
    std::string bytes(last + exportSize, '\0');
    putHeaders(bytes, sections, lastAddress + ((exportSize + 0xFFF) & ~0xFFFu), headers);
    put(bytes, kExportAddress, 4, lastAddress);
    put(bytes, kExportAddress + 4, 4, 0x28);
    for (uint32_t i = 0; i < sections; ++i) {
        uint32_t header = kSection + i * 40;
        uint32_t size = i + 1 == sections ? exportSize : 0x200;
        bytes.replace(header, 5, ".data");
        put(bytes, header + 8, 4, size);
        put(bytes, header + 12, 4, first + 0x1000 * i);
        put(bytes, header + 16, 4, size);
        put(bytes, header + 20, 4, headers + i * 0x200);
        put(bytes, header + 36, 4, kReadableData);
    }
    // One function; the names' table, then their ordinals (all 0).
    put(bytes, last + 20, 4, 1);
    put(bytes, last + 24, 4, names);
    put(bytes, last + 28, 4, lastAddress + 0x28);
    put(bytes, last + 32, 4, lastAddress + 0x40);
    put(bytes, last + 36, 4, lastAddress + 0x40 + names * 4);
    put(bytes, last + 0x28, 4, 0x1000);
    bytes.replace(last + 0x2C, 3, "aaa");
    bytes.replace(last + 0x30, 5, "patch");
    for (uint32_t i = 0; i < names; ++i)
        put(bytes, last + 0x40 + i * 4, 4, lastAddress + (i + 1 == names ? 0x30 : 0x2C));
    return bytes;
}

// The image of the file `file` as the loader maps it: the headers and each
// section's data at its address, zeros elsewhere, SizeOfImage bytes.
inline std::string mappedImage(const std::string& file) {
    uint32_t header = get32(file, kLfanew);
    uint32_t sections = static_cast<unsigned char>(file[header + 6]) |
                        static_cast<unsigned char>(file[header + 7]) << 8;
    uint32_t optionalSize = static_cast<unsigned char>(file[header + 20]) |
                            static_cast<unsigned char>(file[header + 21]) << 8;
    std::string image(get32(file, header + 24 + 56), '\0');
    uint32_t headers = std::min<uint32_t>(get32(file, header + 24 + 60), file.size());
    image.replace(0, headers, file.substr(0, headers));
    for (uint32_t i = 0; i < sections; ++i) {
        uint32_t entry = header + 24 + optionalSize + i * 40;
        uint32_t address = get32(file, entry + 12);
        uint32_t rawOffset = get32(file, entry + 20);
        if (rawOffset >= file.size()) continue;
        std::string data = file.substr(rawOffset, get32(file, entry + 16));
        if (address < image.size())
            image.replace(address, std::min<size_t>(data.size(), image.size() - address), data);
    }
    return image;
}

// The mark that Wine's tools put after the DOS header of its built-in
// libraries, by which its loader knows them.
constexpr char kWineBuiltinMark[] = "Wine builtin DLL";
constexpr uint32_t kWineBuiltinMarkOffset = 0x40;

// The headers of one of Wine's built-in libraries as mapped.
inline std::string wineBuiltinImage() {
    std::string image(0x1000, '\0');
    image.replace(0, 2, "MZ");
    put(image, kLfanew, 4, 0x80);
    image.replace(kWineBuiltinMarkOffset, sizeof kWineBuiltinMark - 1, kWineBuiltinMark);
    return image;
}
