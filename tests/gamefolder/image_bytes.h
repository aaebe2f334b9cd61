// image_bytes.h: a small hand-made PE32 i386 library image for the tests of
// the export reader and of the check under Wine, with the file offsets of
// the fields that those tests break.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// One section of 0x200 bytes at file offset 0x200 (address 0x1000) holding
// the export table: two functions, the names "other" and "patch".
constexpr uint32_t kImageSize = 0x400;
constexpr uint32_t kLfanew = 0x3C;
constexpr uint32_t kMachine = 0x44;
constexpr uint32_t kSectionCount = 0x46;
constexpr uint32_t kOptionalSize = 0x54;
constexpr uint32_t kMagic = 0x58;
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

// `second`, the second name, is "patch" unless a test names another.
inline std::string handMadeImage(const char* second = "patch") {
    std::string bytes(kImageSize, '\0');
    bytes.replace(0, 2, "MZ");
    put(bytes, kLfanew, 4, 0x40);
    bytes.replace(0x40, 4, std::string("PE\0\0", 4));
    put(bytes, kMachine, 2, 0x014C);
    put(bytes, kSectionCount, 2, 1);
    put(bytes, kOptionalSize, 2, 0xE0);
    put(bytes, 0x56, 2, 0x2102);  // an executable DLL for 32-bit machines
    put(bytes, kMagic, 2, 0x010B);
    put(bytes, kHeadersSize, 4, 0x200);
    put(bytes, kDirectoryCount, 4, 16);
    put(bytes, kExportAddress, 4, 0x1000);
    put(bytes, kExportAddress + 4, 4, 0x100);
    bytes.replace(kSection, 6, ".edata");
    put(bytes, kSection + 8, 4, 0x200);    // size in memory
    put(bytes, kSection + 12, 4, 0x1000);  // address
    put(bytes, kSection + 16, 4, 0x200);   // size in the file
    put(bytes, kSection + 20, 4, 0x200);   // offset in the file
    put(bytes, kExports + 20, 4, 2);       // functions
    put(bytes, kExports + 24, 4, 2);       // names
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
