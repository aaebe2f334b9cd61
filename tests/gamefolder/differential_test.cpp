// differential_test.cpp: the library check against the real loader, on
// thousands of libraries made here from a small valid one, in classes of
// changes: header fields, alignments, section placement, the bytes that a
// section maps, section permissions, addresses that wrap around at 4 GiB,
// Wine's built-in mark and the export tables themselves.
//
// An oracle process (tests/fixtures/loadoracle.c) loads each library for
// inspection and asks for `patch`; the check of the program (its own code
// and Win32 realisation, in this process) then meets each one in a game
// folder as wsock32.dll and winmm.dll.  Its lines and its deletion must be
// what the loader's answer calls for.  CTest runs this twice: with the test
// prefix's override, where the check reads the module that the loader
// mapped, and without it, where Wine hands back its built-in and the
// file's own bytes decide.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gamefolder/installation.h"
#include "harness.h"
#include "image_bytes.h"
#include "status_lines.h"
#include "tarvole_exe.h"
#include "ui.h"

namespace {

// --- the libraries ----------------------------------------------------------

// The base: headers of 0x400 bytes with the PE header at 0x80 (room for a
// mark after the DOS header), and three sections: code at 0x1000, the
// export table at 0x2000 (names "other" and "patch"), data at 0x3000.
constexpr uint32_t kPe = 0x80;
constexpr uint32_t kOptional = kPe + 24;
constexpr uint32_t kTable = kOptional + 0xE0;
constexpr uint32_t kEdata = 0x600;  // the export section's data in the file
constexpr uint32_t kEdataAddress = 0x2000;

uint32_t sectionField(uint32_t section, uint32_t offset) { return kTable + section * 40 + offset; }

std::string baseLibrary() {
    std::string bytes(0xA00, '\0');
    bytes.replace(0, 2, "MZ");
    put(bytes, 0x3C, 4, kPe);
    bytes.replace(kPe, 4, std::string("PE\0\0", 4));
    put(bytes, kPe + 4, 2, 0x014C);
    put(bytes, kPe + 6, 2, 3);
    put(bytes, kPe + 20, 2, 0xE0);
    put(bytes, kPe + 22, 2, 0x2102);
    put(bytes, kOptional, 2, 0x010B);
    put(bytes, kOptional + 28, 4, 0x10000000);
    put(bytes, kOptional + 32, 4, 0x1000);
    put(bytes, kOptional + 36, 4, 0x200);
    put(bytes, kOptional + 40, 2, 4);
    put(bytes, kOptional + 48, 2, 4);
    put(bytes, kOptional + 56, 4, 0x4000);
    put(bytes, kOptional + 60, 4, 0x400);
    put(bytes, kOptional + 68, 2, 2);
    put(bytes, kOptional + 92, 4, 16);
    put(bytes, kOptional + 96, 4, kEdataAddress);
    put(bytes, kOptional + 100, 4, 0x100);
    const char* names[] = {".text", ".edata", ".data"};
    const uint32_t flags[] = {0x60000020, kReadableData, 0xC0000040};
    for (uint32_t i = 0; i < 3; ++i) {
        bytes.replace(sectionField(i, 0), std::strlen(names[i]), names[i]);
        put(bytes, sectionField(i, 8), 4, 0x180);
        put(bytes, sectionField(i, 12), 4, 0x1000 * (i + 1));
        put(bytes, sectionField(i, 16), 4, 0x200);
        put(bytes, sectionField(i, 20), 4, 0x400 + 0x200 * i);
        put(bytes, sectionField(i, 36), 4, flags[i]);
    }
    bytes[0x400] = '\xC3';  // ret
    // The export directory: two functions in .text, two names.
    put(bytes, kEdata + 20, 4, 2);
    put(bytes, kEdata + 24, 4, 2);
    put(bytes, kEdata + 28, 4, kEdataAddress + 0x100);
    put(bytes, kEdata + 32, 4, kEdataAddress + 0x110);
    put(bytes, kEdata + 36, 4, kEdataAddress + 0x120);
    put(bytes, kEdata + 0x100, 4, 0x1000);
    put(bytes, kEdata + 0x104, 4, 0x1010);
    put(bytes, kEdata + 0x110, 4, kEdataAddress + 0x130);
    put(bytes, kEdata + 0x114, 4, kEdataAddress + 0x138);
    put(bytes, kEdata + 0x120, 2, 0);
    put(bytes, kEdata + 0x122, 2, 1);
    bytes.replace(kEdata + 0x130, 5, "other");
    bytes.replace(kEdata + 0x138, 5, "patch");
    return bytes;
}

using Random = std::mt19937;

uint32_t pick(Random& random, uint32_t count) { return random() % count; }

template <typename T, size_t N>
T pickFrom(Random& random, const T (&values)[N]) {
    return values[pick(random, N)];
}

// A value for a field that held `old`: one of the values at which rules
// change, near the old one, or any.
uint32_t edgeValue(Random& random, uint32_t old) {
    const uint32_t edges[] = {0,       1,          0x1FF,      0x200,      0x201,
                              0x3FF,   0x400,      0xFFF,      0x1000,     0x1001,
                              0x1800,  0x2000,     0x2FFF,     0x3000,     0x4000,
                              0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFC};
    switch (pick(random, 4)) {
        case 0:
            return pickFrom(random, edges);
        case 1:
            return old +
                   pickFrom(random, {1u, 0xFFFFFFFFu, 0x200u, 0xFFFFFE00u, 0x10u, 0xFFFFFFF0u});
        case 2:
            return old + pickFrom(random, {0x1000u, 0xFFFFF000u, 0x100u, 0xFFFFFF00u});
        default:
            return static_cast<uint32_t>(random());
    }
}

struct Field {
    uint32_t offset;
    uint32_t width;
};

uint32_t get(const std::string& bytes, const Field& field) {
    uint32_t value = 0;
    for (uint32_t i = field.width; i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[field.offset + i]);
    return value;
}

// SizeOfImage: between 16 MiB and 2 GiB, whether the loader finds room
// for the image depends on the process, so such values are left out.
constexpr uint32_t kImageSizeField = kOptional + 56;

void change(std::string& bytes, Random& random, const Field& field) {
    uint32_t value = edgeValue(random, get(bytes, field));
    if (field.offset == kImageSizeField && value >= 0x1000000 && value < 0x80000000)
        value &= 0xFFFFFF;
    put(bytes, field.offset, field.width, value);
}

// The header fields that decide whether and how the image is mapped.
std::vector<Field> headerFields() {
    std::vector<Field> fields = {{kPe + 6, 2},        {kPe + 20, 2},       {kOptional + 32, 4},
                                 {kOptional + 36, 4}, {kOptional + 56, 4}, {kOptional + 60, 4},
                                 {kOptional + 92, 4}, {kOptional + 96, 4}, {kOptional + 100, 4}};
    for (uint32_t i = 0; i < 3; ++i)
        for (uint32_t offset : {8u, 12u, 16u, 20u, 36u})
            fields.push_back({sectionField(i, offset), 4});
    return fields;
}

// One to three header fields changed, and now and then the file cut.
std::string changedHeaders(Random& random) {
    std::string bytes = baseLibrary();
    static const std::vector<Field> fields = headerFields();
    for (uint32_t n = 1 + pick(random, 3); n > 0; --n)
        change(bytes, random, fields[pick(random, static_cast<uint32_t>(fields.size()))]);
    if (pick(random, 8) == 0) bytes.resize(0x300 + pick(random, 0x700));
    return bytes;
}

// Section and file alignments of every kind, the sections laid out by
// them, at their file offsets where the alignment is below a page, or not.
std::string alignments(Random& random) {
    std::string bytes = baseLibrary();
    uint32_t section = pickFrom(
        random, {0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x10000u, 0x1800u, 0u, 0x100u, 0x1200u});
    uint32_t file = pickFrom(
        random, {0x200u, 0x200u, 0x400u, 0x1000u, 0x100u, 0x80u, 0u, 0x10000u, 0x20000u, 0x300u});
    if (pick(random, 3) == 0) file = section;
    put(bytes, kOptional + 32, 4, section);
    put(bytes, kOptional + 36, 4, file);
    bool flat = section < 0x1000 || pick(random, 4) == 0;
    uint32_t unit = section == 0 ? 0x1000 : section;
    for (uint32_t i = 0; i < 3; ++i) {
        uint32_t raw = 0x400 + 0x200 * i;
        uint32_t address = flat ? raw : unit * (i + 1) * (unit < 0x1000 ? 0x1000 / unit : 1);
        if (pick(random, 5) == 0) address += 0x200;
        put(bytes, sectionField(i, 12), 4, address);
    }
    uint32_t edata = get(bytes, {sectionField(1, 12), 4});
    put(bytes, kOptional + 96, 4, edata);
    for (uint32_t offset : {28u, 32u, 36u})
        put(bytes, kEdata + offset, 4, get(bytes, {kEdata + offset, 4}) - kEdataAddress + edata);
    put(bytes, kEdata + 0x110, 4, edata + 0x130);
    put(bytes, kEdata + 0x114, 4, edata + 0x138);
    uint32_t end = get(bytes, {sectionField(2, 12), 4}) + 0x200;
    put(bytes, kOptional + 56, 4,
        pick(random, 4) == 0 ? end - 0x100 : end + pick(random, 2) * 0x1000);
    return bytes;
}

// Sections at 0, over the headers, out of order, overlapping, apart;
// SizeOfImage below their end or not a whole number of pages.
std::string placement(Random& random) {
    std::string bytes = baseLibrary();
    uint32_t section = pick(random, 3);
    switch (pick(random, 7)) {
        case 6:  // the data section moved up, the export directory or a name between
            put(bytes, sectionField(2, 12), 4, 0x5000);
            put(bytes, kOptional + 56, 4, 0x6000);
            if (pick(random, 2) == 0)
                put(bytes, kOptional + 96, 4, pickFrom(random, {0x3000u, 0x4FF0u, 0x4000u}));
            else
                put(bytes, kEdata + 0x114, 4, pickFrom(random, {0x3000u, 0x4FFCu, 0x4FFEu}));
            break;
        case 0:
            put(bytes, sectionField(section, 12), 4,
                pickFrom(random, {0u, 0x200u, 0x400u, 0x3FFu}));
            break;
        case 1: {  // two entries of the table swapped
            uint32_t other = (section + 1 + pick(random, 2)) % 3;
            std::string first = bytes.substr(sectionField(section, 0), 40);
            bytes.replace(sectionField(section, 0), 40, bytes.substr(sectionField(other, 0), 40));
            bytes.replace(sectionField(other, 0), 40, first);
            break;
        }
        case 2:  // a section reaching into the next one
            put(bytes, sectionField(section, 8), 4, pickFrom(random, {0x1001u, 0x1800u, 0x2000u}));
            break;
        case 3:
            put(bytes, sectionField(section, 12), 4,
                get(bytes, {sectionField(section, 12), 4}) +
                    pickFrom(random, {0x800u, 0x1000u, 0x100u}));
            break;
        case 4:  // SizeOfImage below the sections' end
            put(bytes, kOptional + 56, 4,
                pickFrom(random, {0x3000u, 0x3001u, 0x2FFFu, 0x2180u, 0x1000u}));
            break;
        default:  // SizeOfImage inside the export data, the last section dropped
            put(bytes, kPe + 6, 2, 2);
            put(bytes, kOptional + 56, 4, kEdataAddress + 1 + pick(random, 0x1000));
            break;
    }
    return bytes;
}

// The bytes that the export section maps: its data moved within its unit of
// 512, cut, longer in memory than in the file or the reverse, none in the
// file at all, or the file cut within the last unit.
std::string mappedBytes(Random& random) {
    std::string bytes = baseLibrary();
    for (uint32_t n = 1 + pick(random, 2); n > 0; --n) {
        switch (pick(random, 6)) {
            case 0:
                put(bytes, sectionField(1, 20), 4,
                    kEdata + pickFrom(random, {1u, 0x10u, 0x100u, 0x1FFu, 0x200u}));
                break;
            case 1:
                put(bytes, sectionField(1, 16), 4,
                    pickFrom(random,
                             {0u, 0x10u, 0x110u, 0x114u, 0x118u, 0x122u, 0x134u, 0x13Cu, 0x13Du}));
                break;
            case 2:
                put(bytes, sectionField(1, 8), 4,
                    pickFrom(random, {0u, 0x10u, 0x110u, 0x118u, 0x13Cu, 0x13Du, 0x1000u, 0x800u}));
                break;
            case 3:
                put(bytes, sectionField(1, 20), 4, 0);
                break;
            case 4:
                bytes.resize(kEdata + pickFrom(random, {0x110u, 0x13Cu, 0x13Du, 0x140u, 0x1FFu}));
                put(bytes, kPe + 6, 2, 2);
                put(bytes, kOptional + 56, 4, 0x3000);
                break;
            default:  // the names moved past the file's data, into the zeros after it
                put(bytes, kEdata + 0x114, 4,
                    kEdataAddress + pickFrom(random, {0x180u, 0x200u, 0x800u, 0xFFBu}));
                break;
        }
    }
    return bytes;
}

// The export section's flags, or those of the section that holds `patch`.
std::string permissions(Random& random) {
    std::string bytes = baseLibrary();
    const uint32_t flags[] = {0,          0x40000000, 0x80000000, 0x20000000, 0x02000000,
                              0xC0000040, 0x00000040, 0x10000000, 0x60000020, 0xE0000020,
                              0x42000040, 0x12000000, 0x50000040};
    uint32_t value =
        pick(random, 4) == 0 ? static_cast<uint32_t>(random()) : pickFrom(random, flags);
    if (pick(random, 3) == 0) {
        // "patch" in the data section.
        put(bytes, kEdata + 0x114, 4, 0x3010);
        bytes.replace(0x800 + 0x10, 5, "patch");
        put(bytes, sectionField(2, 36), 4, value);
    } else {
        put(bytes, sectionField(1, 36), 4, value);
    }
    return bytes;
}

// Table addresses and sizes that wrap around at 4 GiB, in the loader's
// arithmetic, back into the image or out of it.
std::string wrapAround(Random& random) {
    std::string bytes = baseLibrary();
    uint32_t back = pickFrom(random, {0u, 4u, 8u, 0x100u, 0x1000u, 0x2000u, 0x2100u, 0x10000000u});
    switch (pick(random, 6)) {
        case 0:  // the function table, its second entry at `back`
            put(bytes, kEdata + 28, 4, back - 4);
            break;
        case 1:
            put(bytes, kEdata + 36, 4, back - 2);
            break;
        case 2:
            put(bytes, kEdata + 32, 4, back - 4);
            break;
        case 3:  // the directory's size
            put(bytes, kOptional + 100, 4,
                pickFrom(random, {0xFFFFFFFFu, 0xFFFFFFF0u, 0xF0000000u, 0xEFFFFFFFu}));
            put(bytes, kEdata + 0x104, 4,
                pickFrom(random, {0x1010u, 0x2010u, 0x2000u, 0xFFFFF000u}));
            break;
        case 4:  // counts whose tables wrap
            put(bytes, kEdata + 24, 4,
                pickFrom(random,
                         {0x40000001u, 0x7FFFFFFFu, 0x80000000u, 0x40000002u, 0x3FFFFFFFu}));
            break;
        default:  // a name's address
            put(bytes, kEdata + 0x114, 4, kEdataAddress + 0x138 - back);
            break;
    }
    return bytes;
}

// The mark of Wine's built-ins, whole or in part, after the DOS header.
std::string marked(Random& random) {
    std::string bytes = baseLibrary();
    const char* marks[] = {"Wine builtin DLL", "Wine builtin DLL", "Wine placeholder DLL", "Wine",
                           "Wine builtin DLX", "wine builtin DLL"};
    const char* mark = pickFrom(random, marks);
    bytes.replace(0x40, std::strlen(mark), mark);
    if (pick(random, 3) == 0) bytes.replace(kEdata + 0x138, 5, "patcx");
    return bytes;
}

// The export table: names in any order, among them one with a byte above
// 0x7F, `patch`'s address at and around the directory's bounds, ordinals
// past the functions, no directory, or one at address 0 (in the DOS
// header) that the loader takes for none.
std::string exportTables(Random& random) {
    std::string bytes = baseLibrary();
    const char* alphabet[] = {"aaa", "patch", "patch", "zzz", "\xE0", "pat", "patcha"};
    uint32_t count = 1 + pick(random, 6);
    put(bytes, kEdata + 20, 4, count);
    put(bytes, kEdata + 24, 4, count);
    uint32_t text = 0x180;
    for (uint32_t i = 0; i < count; ++i) {
        const char* name = pickFrom(random, alphabet);
        put(bytes, kEdata + 0x100 + 4 * i, 4, 0x1000 + 0x10 * i);
        put(bytes, kEdata + 0x140 + 4 * i, 4, kEdataAddress + text);
        put(bytes, kEdata + 0x160 + 2 * i, 2, i);
        bytes.replace(kEdata + text, std::strlen(name) + 1,
                      std::string(name, std::strlen(name) + 1));
        text += 8;
    }
    put(bytes, kEdata + 32, 4, kEdataAddress + 0x140);
    put(bytes, kEdata + 36, 4, kEdataAddress + 0x160);
    uint32_t entry = pick(random, count);
    switch (pick(random, 5)) {
        case 0:
            put(bytes, kEdata + 0x100 + 4 * entry, 4,
                kEdataAddress + pickFrom(random, {0u, 1u, 0xFFu, 0x100u, 0xFFFFFFFFu}));
            break;
        case 1:
            put(bytes, kEdata + 0x160 + 2 * entry, 2, pickFrom(random, {count, 0xFFFFu, 0u}));
            break;
        case 2:
            put(bytes, kOptional + 92, 4, pick(random, 2));
            break;
        case 3:  // the directory at address 0, its tables those of the real one
            put(bytes, kOptional + 96, 4, 0);
            for (uint32_t offset = 20; offset < 40; offset += 4)
                put(bytes, offset, 4, get(bytes, {kEdata + offset, 4}));
            break;
        default:
            break;
    }
    return bytes;
}

// --- what the loader does after mapping -----------------------------------

// What the check may answer in place of the loader's answer, by how the
// library was made: `refused`, counted as missing by a rule that refuses
// what the loader may map (or faults on at another base); `fileMayDiffer`,
// without the override, where the file's own bytes decide, counted as
// missing or unknown (never deleted), as the bytes that the loader rewrites
// or the room it finds are not known ahead.
// `movedAnywhere`: with the override too, the check's own load may put the
// image elsewhere than the oracle's, so that either answer may come.
// `roomMayDiffer`: the check's process may have no room for the image where
// the oracle's had, or the reverse, so that it may count it as missing.
enum Allowance : unsigned {
    kExact = 0,
    kRefused = 1,
    kFileMayDiffer = 2,
    kMovedAnywhere = 4,
    kRoomMayDiffer = 8
};

struct Generated {
    std::string bytes;
    unsigned allow = kExact;
};

template <std::string (*make)(Random&)>
Generated exact(Random& random) {
    return {make(random)};
}

// The relocation directory in the data section at 0x3000 (file 0x800), the
// load configuration there at 0x3100 (file 0x900), its cookie at 0x3170.
constexpr uint32_t kRelocationEntry = kOptional + 96 + 8 * 5;
constexpr uint32_t kLoadConfigEntry = kOptional + 96 + 8 * 10;
constexpr uint32_t kData = 0x800;
constexpr uint32_t kDataAddress = 0x3000;

// One block for `page` with the entries given, at file offset `at`; its size.
uint32_t putBlock(std::string& bytes, uint32_t at, uint32_t page,
                  const std::vector<uint16_t>& entries) {
    uint32_t size = 8 + 2 * static_cast<uint32_t>(entries.size());
    size = (size + 3) & ~3u;
    put(bytes, at, 4, page);
    put(bytes, at + 4, 4, size);
    for (size_t i = 0; i < entries.size(); ++i)
        put(bytes, at + 8 + 2 * static_cast<uint32_t>(i), 2, entries[i]);
    return size;
}

// A sound directory: one block of whole addresses in the data section,
// and, where `extraEntry` is given, a block of it for `extraPage`.
void putRelocations(std::string& bytes, uint32_t extraPage = 0, uint16_t extraEntry = 0) {
    uint32_t size = putBlock(bytes, kData, kDataAddress, {0x3180, 0x3184});
    if (extraEntry != 0) size += putBlock(bytes, kData + size, extraPage, {extraEntry});
    put(bytes, kRelocationEntry, 4, kDataAddress);
    put(bytes, kRelocationEntry + 4, 4, size);
}

// Relocations, sound or broken, at a taken base (0x400000, the program's
// own) or a free one: blocks of no size, short, odd, past the directory,
// for pages outside the image or in its headers, of another machine, or
// over the export data; the directory outside the image; marked stripped.
Generated relocationsAt(Random& random, uint32_t base) {
    std::string bytes = baseLibrary();
    put(bytes, kOptional + 28, 4, base);
    Generated made;
    putRelocations(bytes);
    bool stripped = pick(random, 8) == 0;
    switch (pick(random, 12)) {
        case 0:  // sound
            break;
        case 1:  // the export data: the name table, a name's or an entry point's address
            putRelocations(bytes, 0x2000,
                           pickFrom(random, {uint16_t{0x3020}, uint16_t{0x3110}, uint16_t{0x3114},
                                             uint16_t{0x3104}, uint16_t{0x1022}, uint16_t{0x2110},
                                             uint16_t{0x3024}}));
            // Wine 10 chooses a base of its own, perhaps another in the oracle.
            made.allow = kFileMayDiffer | kMovedAnywhere;
            break;
        case 2:
            put(bytes, kData + 4, 4, pickFrom(random, {0u, 4u, 6u, 10u, 0x1000u, 0xFFFFFFF8u}));
            made.allow = kRefused;
            break;
        case 3:
            putRelocations(
                bytes, pickFrom(random, {0x7000u, 0u, 0x4000u, 0xFFFFF000u, 0x80000000u}), 0x3010);
            made.allow = kRefused;
            break;
        case 4: {  // an address at or across the end of the image
            uint16_t entry =
                pickFrom(random, {uint16_t{0x3FFE}, uint16_t{0x3FFC}, uint16_t{0x1FFF}});
            putRelocations(bytes, 0x3000, entry);
            made.allow = entry == 0x3FFC ? kExact : kRefused;
            break;
        }
        case 5:  // another machine's types
            putRelocations(bytes, 0x3000,
                           pickFrom(random, {uint16_t{0x4100}, uint16_t{0x5100}, uint16_t{0xA100},
                                             uint16_t{0x9100}, uint16_t{0x7100}}));
            made.allow = kRefused;
            break;
        case 6:  // the directory outside the image or larger than it
            put(bytes, kRelocationEntry, 4, pickFrom(random, {0x7FFF0000u, 0x3FF8u, 0xFFFFFFF0u}));
            if (pick(random, 2) == 0) {
                put(bytes, kRelocationEntry, 4, kDataAddress);
                put(bytes, kRelocationEntry + 4, 4, pickFrom(random, {0x1001u, 0x80000000u}));
            }
            made.allow = kRefused;
            break;
        case 7:  // no relocations at all
            put(bytes, kRelocationEntry, 4, 0);
            put(bytes, kRelocationEntry + 4, 4, 0);
            break;
        case 8:  // a block that rewrites the directory itself
            putRelocations(bytes, 0x3000, 0x3004);
            made.allow = kRefused;
            break;
        case 9:  // off a 32-bit boundary
            put(bytes, kRelocationEntry, 4, kDataAddress + 2);
            made.allow = kRefused;
            break;
        case 10:  // in the code section, which may only be run and read
            putRelocations(bytes, 0x1000, 0x3004);
            break;
        default:  // into the zeros past the data section's bytes
            putRelocations(bytes, 0x3000, 0x3800);
            break;
    }
    if (stripped) {
        put(bytes, kPe + 22, 2, 0x2103);
        made.allow = kExact;
    }
    made.bytes = bytes;
    return made;
}

Generated relocationsAtATakenBase(Random& random) { return relocationsAt(random, 0x400000); }
Generated relocationsAtAFreeBase(Random& random) { return relocationsAt(random, 0x10000000); }

// The load configuration and its security cookie: in the writable data, in
// read-only or run-only memory, in the DOS header, outside the image, over
// the export data made writable; the directory outside the image or too
// short for a cookie; the image moved or not, the cookie's address
// relocated with it or not.
Generated loadConfiguration(Random& random) {
    std::string bytes = baseLibrary();
    Generated made;
    uint32_t base = pick(random, 2) == 0 ? 0x400000 : 0x10000000;
    put(bytes, kOptional + 28, 4, base);
    put(bytes, kLoadConfigEntry, 4, kDataAddress + 0x100);
    put(bytes, kLoadConfigEntry + 4, 4, pickFrom(random, {0x48u, 0x48u, 0x40u, 0x3Cu, 0x5Cu}));
    uint32_t own = pickFrom(random, {0x48u, 0x48u, 0x3Cu, 0u});  // the directory's own size
    put(bytes, kData + 0x100, 4, own);
    uint32_t cookie = pickFrom(
        random, {0x3170u, 0x3170u, 0x2020u, 0x1010u, 0x10u, 0x5000u, 0u, 0x2110u, 0x3FFEu});
    bool writableExports = cookie == 0x2110 || pick(random, 4) == 0;
    if (writableExports) put(bytes, sectionField(1, 36), 4, 0xC0000040);
    put(bytes, kData + 0x100 + 0x3C, 4, cookie == 0 ? 0 : base + cookie);
    put(bytes, kData + 0x170, 4, pickFrom(random, {0xBB40E64Eu, 0xBB40u, 0x12345678u}));
    bool relocated = pick(random, 3) != 0;
    bool cookieRelocated = pick(random, 4) != 0;
    if (relocated) putRelocations(bytes, 0x3000, cookieRelocated ? 0x313C : 0x3150);
    // The table of safe exception handlers: in the data section, or past
    // the image; its address relocated, or not; its count rewritten.
    bool handlers = pick(random, 3) == 0;
    uint32_t table = pickFrom(random, {0x3190u, 0x3190u, 0x3FFCu, 0x2000u});
    uint32_t count = pickFrom(random, {1u, 2u, 0x40000000u});
    bool tableRelocated = relocated && pick(random, 4) != 0;
    bool countRewritten = relocated && pick(random, 6) == 0;
    if (handlers) {
        put(bytes, kData + 0x140, 4, base + table);
        put(bytes, kData + 0x144, 4, count);
        uint32_t at = get(bytes, {kRelocationEntry + 4, 4});
        std::vector<uint16_t> entries;
        if (tableRelocated) entries.push_back(0x3140);
        if (countRewritten) entries.push_back(0x3144);
        if (!entries.empty())
            put(bytes, kRelocationEntry + 4, 4,
                at + putBlock(bytes, kData + at, kDataAddress, entries));
    }
    // Wine 10 reads the fields that either size holds.
    uint32_t size = std::max(get(bytes, {kLoadConfigEntry + 4, 4}), own);
    bool read = size >= 0x40;
    bool inside = cookie != 0 && cookie < 0x4000;
    bool pastTheEnd = cookie > 0x3FFC && cookie < 0x4000;
    bool writable = cookie >= 0x3000 || (writableExports && cookie >= 0x2000 && cookie < 0x3000);
    if (read && inside && (!writable || pastTheEnd)) made.allow = kRefused;
    // An image that is not marked as stripped may be moved; a cookie's
    // address that does not move with it may point anywhere.
    if (read && cookie != 0 && !(relocated && cookieRelocated)) made.allow = kRefused;
    if (read && inside && writable && cookie < 0x3000 && made.allow == kExact)
        made.allow = kFileMayDiffer;
    bool tableInside = table + uint64_t{count} * 4 <= 0x4000;
    if (size >= 0x48 && handlers && (!tableInside || !tableRelocated || countRewritten))
        made.allow = kRefused;
    if (pick(random, 6) == 0) {  // the directory outside the image, or across its end
        put(bytes, kLoadConfigEntry, 4, pickFrom(random, {0x7FFF0000u, 0x3FE0u, 0xFFFFFFF0u}));
        made.allow = kRefused;
    }
    if (pick(random, 8) == 0) {  // not counted among the directories
        put(bytes, kOptional + 92, 4, 10);
        made.allow = kExact;
    }
    made.bytes = bytes;
    return made;
}

// The base and the size of the image at the limits of a 32-bit process:
// bases at 0, at the system's shared page, above 2 GiB, off 64 KiB, or the
// program's own, with relocations, without, or marked as stripped of them;
// images of 256 MiB to 2 GiB.
Generated imageLimits(Random& random) {
    std::string bytes = baseLibrary();
    Generated made{{}, kFileMayDiffer | kRoomMayDiffer};
    put(bytes, kOptional + 28, 4,
        pickFrom(random, {0u, 0x7FFE0000u, 0x7FFF0000u, 0x7FFD0000u, 0x7FFC0000u, 0x80000000u,
                          0xFFFF0000u, 0x10001000u, 0x10000u, 0x20000u, 0x400000u, 0x10000000u}));
    switch (pick(random, 3)) {
        case 0:
            putRelocations(bytes);
            break;
        case 1:  // marked as stripped of its relocations: only at its base
            put(bytes, kPe + 22, 2, 0x2103);
            break;
        default:  // no relocations, which the loader takes as none to apply
            break;
    }
    if (pick(random, 2) == 0)
        put(bytes, kOptional + 56, 4,
            pickFrom(random, {0x10000000u, 0x20000000u, 0x30000000u, 0x40000000u, 0x60000000u,
                              0x7FFFF000u}));
    made.bytes = bytes;
    return made;
}

struct Kind {
    const char* name;
    Generated (*make)(Random&);
    int count;
};

const Kind kKinds[] = {{"header fields", exact<changedHeaders>, 1200},
                       {"alignments", exact<alignments>, 400},
                       {"placement", exact<placement>, 300},
                       {"mapped bytes", exact<mappedBytes>, 500},
                       {"permissions", exact<permissions>, 200},
                       {"wrap-around", exact<wrapAround>, 300},
                       {"Wine's mark", exact<marked>, 100},
                       {"export tables", exact<exportTables>, 500},
                       {"load config", loadConfiguration, 150},
                       {"relocs taken", relocationsAtATakenBase, 150},
                       {"relocs free", relocationsAtAFreeBase, 150},
                       {"image limits", imageLimits, 100}};

// Whether the rules of the PE format that Windows enforces, and that
// Wine's loader does not, refuse the file: section alignment a power of
// two, no smaller than the file alignment and equal to it below a page;
// sections after the section table, each after the one before, at
// multiples of the section alignment; below a page, each at its own file
// offset and within SizeOfImage.
bool windowsRefuses(const std::string& bytes) {
    auto value = [&](uint32_t offset, uint32_t width) -> uint64_t {
        return offset + width <= bytes.size() ? get(bytes, {offset, width}) : 0;
    };
    uint32_t pe = static_cast<uint32_t>(value(0x3C, 4));
    if (uint64_t{pe} + 24 + 96 > bytes.size()) return false;
    uint64_t sectionAlignment = value(pe + 24 + 32, 4);
    uint64_t fileAlignment = value(pe + 24 + 36, 4);
    auto powerOfTwo = [](uint64_t v) { return v != 0 && (v & (v - 1)) == 0; };
    if (!powerOfTwo(sectionAlignment) || sectionAlignment < fileAlignment ||
        (sectionAlignment < 0x1000 && sectionAlignment != fileAlignment))
        return true;
    uint64_t sections = value(pe + 6, 2);
    uint64_t table = pe + 24 + value(pe + 20, 2);
    uint64_t end = table + 40 * sections;
    for (uint64_t i = 0; i < sections && table + 40 * i + 40 <= bytes.size(); ++i) {
        uint32_t at = static_cast<uint32_t>(table + 40 * i);
        uint64_t size = value(at + 8, 4) != 0 ? value(at + 8, 4) : value(at + 16, 4);
        uint64_t address = value(at + 12, 4);
        if (address < end || address % sectionAlignment != 0) return true;
        if (sectionAlignment < 0x1000 &&
            (address != value(at + 20, 4) ||
             address + value(at + 8, 4) > ((value(pe + 24 + 56, 4) + 0xFFF) & ~0xFFFull)))
            return true;
        end = address + (size + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
    }
    return false;
}

// --- the oracle ---------------------------------------------------------------

// One oracle's share of the libraries: the list `list` (paths, one per
// line) in `folder`, whose answers it writes to `answers`.
struct Share {
    std::string folder;
    std::string list;
    std::string answers;
    int count;
    std::map<int, std::string> result;  // by the place in the list, as below
    std::string error;
};

// The loader's answers for a share: for library i, the inspection load's
// at 2i and the full load's at 2i + 1.  The oracle is started again after
// each library on which the loader faulted; one that stalls it or ends it
// without an answer is recorded so.
DWORD WINAPI askTheLoader(void* context) {
    Share& share = *static_cast<Share*>(context);
    std::string exe = harness::builtFile("loadoracle/loadoracle.exe");
    int next = 0;
    while (next < share.count) {
        std::string commandLine = "\"" + exe + "\" \"" + share.folder + "\\" + share.list +
                                  "\" \"" + share.folder + "\\" + share.answers + "\" " +
                                  std::to_string(next);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, share.folder.c_str(), &startup, &process)) {
            share.error = "cannot start the oracle: error " + std::to_string(GetLastError());
            break;
        }
        bool ended = WaitForSingleObject(process.hProcess, 120000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        DWORD exitCode = 1;
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::istringstream lines(harness::readFile(share.folder, share.answers));
        int index = -1;
        std::string stage;
        std::string answer;
        int last = next * 2 - 1;  // the last answer's place
        while (lines >> index >> stage >> answer) {
            share.result[index * 2 + (stage == "full")] = answer;
            last = std::max(last, index * 2 + (stage == "full"));
        }
        if (ended && exitCode == 0) break;
        // A fault wrote its answer; a stall or another end leaves the place
        // after the last answer without one.
        if (!ended || exitCode != 3) share.result[++last] = ended ? "ended" : "stall";
        next = last / 2 + 1;
    }
    return 0;
}

// The libraries are written 100 to a folder: Wine looks for a new file's
// name through its whole folder, in any case.
std::string libraryPath(const std::string& folder, size_t index) {
    char name[48];
    std::snprintf(name, sizeof name, "libraries%03zu\\lib%05zu.dll", index / 100, index);
    return folder + "\\" + name;
}

// The answers for all libraries, asked of four oracles side by side.
std::map<int, std::string> askTheLoader(const std::string& folder, size_t count) {
    const size_t kOracles = 4;
    Share shares[kOracles];
    HANDLE threads[kOracles];
    for (size_t k = 0; k < kOracles; ++k) {
        size_t first = count * k / kOracles;
        size_t end = count * (k + 1) / kOracles;
        std::string list;
        for (size_t i = first; i < end; ++i) list += libraryPath(folder, i) + "\n";
        shares[k] = Share{folder, "list" + std::to_string(k) + ".txt",
                          "answers" + std::to_string(k) + ".txt", static_cast<int>(end - first)};
        harness::writeFile(folder, shares[k].list, list);
        threads[k] = CreateThread(nullptr, 0, askTheLoader, &shares[k], 0, nullptr);
    }
    WaitForMultipleObjects(kOracles, threads, TRUE, INFINITE);
    std::map<int, std::string> result;
    for (size_t k = 0; k < kOracles; ++k) {
        CloseHandle(threads[k]);
        EXPECT_EQ(shares[k].error, "");
        int offset = static_cast<int>(count * k / kOracles) * 2;
        for (const auto& answer : shares[k].result) result[offset + answer.first] = answer.second;
    }
    return result;
}

// --- the check -----------------------------------------------------------------

bool overridden() {
    char value[512] = {};
    GetEnvironmentVariableA("WINEDLLOVERRIDES", value, sizeof value);
    return std::strstr(value, "wsock32") != nullptr;
}

std::vector<std::string> listLines(HWND list) {
    std::vector<std::string> lines;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        char text[256] = {};
        SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        lines.push_back(text);
    }
    return lines;
}

// What sets a library apart from the base: its length and its first
// differing 32-bit words, as offset: base value > its value.
std::string differences(const std::string& bytes) {
    static const std::string base = baseLibrary();
    std::string text = bytes.size() != base.size() ? std::to_string(bytes.size()) + " bytes" : "";
    int shown = 0;
    for (uint32_t at = 0; at + 4 <= std::min(bytes.size(), base.size()) && shown < 8; at += 4) {
        uint32_t was = get(base, {at, 4});
        uint32_t is = get(bytes, {at, 4});
        if (was != is) {
            char word[48];
            std::snprintf(word, sizeof word, "%s%X: %X > %X", text.empty() ? "" : ", ", at, was,
                          is);
            text += word;
            ++shown;
        }
    }
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " | ") + line;
    return text;
}

class LoaderDifferential : public harness::GameFolderTest {};

TEST_F(LoaderDifferential, TheCheckGivesTheLoadersAnswer) {
    Random random(20261221);
    std::vector<std::pair<const char*, Generated>> libraries;
    for (const Kind& kind : kKinds)
        for (int i = 0; i < kind.count; ++i) libraries.emplace_back(kind.name, kind.make(random));
    for (size_t i = 0; i < libraries.size(); i += 100) {
        char name[16];
        std::snprintf(name, sizeof name, "libraries%03zu", i / 100);
        harness::makeFolder(folder, name);
    }
    for (size_t i = 0; i < libraries.size(); ++i) {
        std::string path = libraryPath(folder, i);
        size_t slash = path.rfind('\\');
        harness::writeFile(path.substr(0, slash), path.substr(slash + 1),
                           libraries[i].second.bytes);
    }
    DWORD started = GetTickCount();
    std::map<int, std::string> answers = askTheLoader(folder, libraries.size());
    DWORD asked = GetTickCount() - started;
    started = GetTickCount();

    harness::makeFolder(folder, "game");
    std::string game = folder + "\\game";
    ASSERT_TRUE(writeTarvoleExe((game + "\\tarvole.exe").c_str(), TarvoleExe::supported));
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    HWND list_ = CreateWindowA("LISTBOX", "", WS_CHILD, 0, 0, 100, 100, owner, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(list_, nullptr) << "error " << GetLastError() << " owner " << owner;
    statusListHandle = list_;
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryA(game.c_str()));

    // Wine's own wsock32 and winmm stay loaded meanwhile: the loader hands
    // them back wherever it falls back to them, at no new load each time.
    HMODULE builtins[] = {LoadLibraryA("wsock32.dll"), LoadLibraryA("winmm.dll")};
    bool override = overridden();
    std::map<std::string, std::map<std::string, int>> figures;
    int disagreements = 0;
    int fullLoadFails = 0;
    for (size_t i = 0; i < libraries.size(); ++i) {
        const std::string& bytes = libraries[i].second.bytes;
        unsigned allow = libraries[i].second.allow;
        std::string answer = answers.count(int(i) * 2) ? answers[int(i) * 2] : "none given";
        std::string full = answers.count(int(i) * 2 + 1) ? answers[int(i) * 2 + 1] : "";
        bool loads = answer == "none" || answer == "patch" || answer == "lookup-fault";
        bool windowsOnly = loads && (windowsRefuses(bytes) || (allow & kRefused) != 0);
        if (windowsOnly) answer = "refused by a rule";
        figures[libraries[i].first][answer]++;
        fullLoadFails += loads && full != answer && !windowsOnly;

        harness::writeFile(game, "wsock32.dll", bytes);
        harness::writeFile(game, "winmm.dll", bytes);
        SendMessageA(list_, LB_RESETCONTENT, 0, 0);
        checkGameFolder();
        std::vector<std::string> lines = listLines(list_);
        bool deleted = !harness::fileExists(game, "winmm.dll");

        // Wine puts its own in place of a file that carries its built-in
        // mark, as it does for any file without the override.
        bool winesOwn =
            !override || bytes.compare(0x40, 17, std::string("Wine builtin DLL", 17)) == 0;
        std::vector<std::string> expected{status_lines::kSupported};
        bool patch = answer == "patch";
        if (answer == "none" || answer == "lookup-fault")
            expected.push_back(status_lines::kUnknown);
        if (!loads || windowsOnly) expected.push_back(status_lines::kMissing);
        if (patch && winesOwn) expected.push_back(status_lines::kWineBuiltin);
        if (patch) expected.push_back(status_lines::kDeleted);
        // Where the bytes that the loader rewrites, or its room, decide, the
        // check may count the file as missing or unknown, and then it keeps
        // it; where the image may go elsewhere in the check's own load, its
        // answer may be the other one, and the deletion follows its lines.
        std::vector<std::string> kept{status_lines::kSupported, status_lines::kUnknown};
        std::vector<std::string> missing{status_lines::kSupported, status_lines::kMissing};
        std::vector<std::string> found{status_lines::kSupported, status_lines::kDeleted};
        bool mayDiffer = !override && (allow & kFileMayDiffer) != 0 && !deleted &&
                         (lines == kept || lines == missing);
        bool moved = override && (allow & kMovedAnywhere) != 0 &&
                     ((lines == kept && !deleted) || (lines == found && deleted));
        bool roomless = (allow & kRoomMayDiffer) != 0 && !deleted && lines == missing;
        if ((mayDiffer || moved || roomless) && (lines != expected || deleted != patch)) {
            figures[libraries[i].first]["rewritten or no room"]++;
        } else if (lines != expected || deleted != patch) {
            ++disagreements;
            figures[libraries[i].first]["disagreed"]++;
            if (disagreements <= 40)
                ADD_FAILURE() << "lib" << i << " (" << libraries[i].first << "): the loader "
                              << answer << ", the check: " << joined(lines)
                              << (deleted ? " (winmm.dll deleted)" : "") << "; "
                              << differences(bytes);
        }
    }
    SetCurrentDirectoryA(previous);
    DestroyWindow(owner);
    for (HMODULE module : builtins) FreeLibrary(module);

    std::printf("the loader answered in %lu ms, the check in %lu ms\n", asked,
                GetTickCount() - started);
    std::printf("%zu libraries, %s the override; the loader's inspection load:\n", libraries.size(),
                override ? "with" : "without");
    for (const auto& kind : figures) {
        std::printf("  %-14s", kind.first.c_str());
        for (const auto& count : kind.second)
            std::printf(" %s %d,", count.first.c_str(), count.second);
        std::printf("\n");
    }
    std::printf("full load differing from the inspection load: %d; disagreements: %d\n",
                fullLoadFails, disagreements);
    EXPECT_EQ(disagreements, 0);
}

// --- links, replaced files, large files ---------------------------------------

// The check run once in `game` with a status list of its own: its lines.
std::vector<std::string> checkIn(const std::string& game) {
    HWND owner = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    HWND list = CreateWindowA("LISTBOX", "", WS_CHILD, 0, 0, 100, 100, owner, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    statusListHandle = list;
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(game.c_str());
    checkGameFolder();
    SetCurrentDirectoryA(previous);
    std::vector<std::string> lines = listLines(list);
    DestroyWindow(owner);
    return lines;
}

// The Unix path of a Windows path, as Wine names it.
std::string unixPath(const std::string& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    std::wstring wide(path.begin(), path.end());
    char* name = unixName != nullptr ? unixName(wide.c_str()) : nullptr;
    std::string result = name != nullptr ? name : "";
    if (name != nullptr) HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// Runs a Unix program as a player's shell would, then waits until `done`
// holds for `path`, as a Unix process's handle does not wait for its end.
bool runUnix(const char* program, std::string line, bool (*done)(const std::string&),
             const std::string& path) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program, &line[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    bool finished = false;
    for (int waited = 0; !finished && waited < 5000; waited += 10) {
        finished = done(path);
        if (!finished) Sleep(10);
    }
    return finished;
}

// Whether a directory entry of that name is there, a link to nothing too.
bool entryExists(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(path.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    return search != INVALID_HANDLE_VALUE;
}

bool makeUnixLink(const std::string& target, const std::string& link) {
    return runUnix(
        "Z:\\bin\\ln", "ln -s \"" + unixPath(target) + "\" \"" + unixPath(link) + "\"",
        [](const std::string& path) { return entryExists(path); }, link);
}

bool removeUnixLink(const std::string& link) {
    return runUnix(
        "Z:\\bin\\rm", "rm -f \"" + unixPath(link) + "\"",
        [](const std::string& path) { return !entryExists(path); }, link);
}

// A winmm.dll that is a symbolic link to a library elsewhere that exports
// `patch`, or one that does not, or a link to a file of the folder under
// another name: each is reported, and neither the link nor its target is
// deleted.  A plain copy beside it is deleted.
TEST_F(LoaderDifferential, LinksOutOfTheFolderAreReportedAndKept) {
    harness::makeFolder(folder, "game");
    harness::makeFolder(folder, "elsewhere");
    std::string game = folder + "\\game";
    std::string elsewhere = folder + "\\elsewhere";
    ASSERT_TRUE(writeTarvoleExe((game + "\\tarvole.exe").c_str(), TarvoleExe::supported));
    std::string patch = baseLibrary();
    std::string other = baseLibrary();
    other.replace(kEdata + 0x138, 5, "patcx");
    other.replace(kEdata + 0x130, 5, "other");
    harness::writeFile(game, "wsock32.dll", patch);
    harness::writeFile(elsewhere, "winmm.dll", patch);
    harness::writeFile(elsewhere, "other.dll", other);
    harness::writeFile(game, "old.dll", patch);
    struct LinkCase {
        const char* what;
        std::string target;
    };
    const LinkCase cases[] = {{"a library elsewhere with patch", elsewhere + "\\winmm.dll"},
                              {"a library elsewhere without it", elsewhere + "\\other.dll"},
                              {"a file of the folder", game + "\\old.dll"}};
    std::vector<std::string> withPatch{status_lines::kSupported};
    if (!overridden()) withPatch.push_back(status_lines::kWineBuiltin);
    for (const LinkCase& c : cases) {
        ASSERT_TRUE(makeUnixLink(c.target, game + "\\winmm.dll")) << c.what;
        std::vector<std::string> expected = withPatch;
        expected.push_back(status_lines::kLinked);
        EXPECT_EQ(checkIn(game), expected) << c.what;
        EXPECT_NE(GetFileAttributesA(c.target.c_str()), INVALID_FILE_ATTRIBUTES) << c.what;
        EXPECT_NE(GetFileAttributesA((game + "\\winmm.dll").c_str()), INVALID_FILE_ATTRIBUTES)
            << c.what;
        // Under Wine, DeleteFile would delete the target.
        ASSERT_TRUE(removeUnixLink(game + "\\winmm.dll")) << c.what;
    }
    harness::writeFile(game, "winmm.dll", patch);
    std::vector<std::string> expected = withPatch;
    expected.push_back(status_lines::kDeleted);
    EXPECT_EQ(checkIn(game), expected);
    EXPECT_FALSE(harness::fileExists(game, "winmm.dll"));
}

// wsock32.dll and winmm.dll replaced by rename (MoveFileEx), from another
// thread, as often as it can while the check runs again and again: by
// turns a library on which the loader faults (a section at address 0) and
// the patch's.  The check holds the file it reads, sharing neither writing
// nor deletion, until the loader is done with it, so that no such rename
// lands between the check and the load: no crash, and each line is that
// of one of the two files.
struct Replacer {
    std::string game;
    std::string files[2];
    volatile bool stop = false;
    int replaced = 0;
    int refused = 0;
};

DWORD WINAPI replaceAgainAndAgain(void* context) {
    Replacer& r = *static_cast<Replacer*>(context);
    for (int turn = 0; !r.stop; ++turn) {
        const char* name = turn % 4 < 2 ? "wsock32.dll" : "winmm.dll";
        std::string next = r.game + "\\next-" + name;
        harness::writeFile(r.game, std::string("next-") + name, r.files[turn % 2]);
        if (MoveFileExA(next.c_str(), (r.game + "\\" + name).c_str(), MOVEFILE_REPLACE_EXISTING))
            ++r.replaced;
        else
            ++r.refused;
    }
    return 0;
}

TEST_F(LoaderDifferential, FilesReplacedDuringTheCheckNeverReachTheLoader) {
    harness::makeFolder(folder, "game");
    std::string game = folder + "\\game";
    ASSERT_TRUE(writeTarvoleExe((game + "\\tarvole.exe").c_str(), TarvoleExe::supported));
    std::string faulting = baseLibrary();
    put(faulting, sectionField(0, 12), 4, 0);  // the code section at address 0
    std::string patch = baseLibrary();
    Replacer replacer{game, {faulting, patch}};
    harness::writeFile(game, "wsock32.dll", patch);
    harness::writeFile(game, "winmm.dll", patch);
    HANDLE thread = CreateThread(nullptr, 0, replaceAgainAndAgain, &replacer, 0, nullptr);
    std::map<std::string, int> seen;
    for (int run = 0; run < 300; ++run) {
        std::string lines = joined(checkIn(game));
        seen[lines]++;
    }
    replacer.stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    for (const auto& lines : seen) {
        std::printf("%4d  %s\n", lines.second, lines.first.c_str());
        EXPECT_EQ(lines.first.rfind(status_lines::kSupported, 0), 0u) << lines.first;
    }
    std::printf("replaced %d times, refused %d times while held\n", replacer.replaced,
                replacer.refused);
    EXPECT_GT(replacer.replaced, 100);
}

// A wsock32.dll of 2.5 GiB, the patch's library at its start and zeros
// after it (a sparse file): the loader maps it and finds `patch`, and so
// does the check, whose length and reads go past 2 GiB.
TEST_F(LoaderDifferential, LibraryOver2GiBIsReadWhole) {
    harness::makeFolder(folder, "game");
    std::string game = folder + "\\game";
    ASSERT_TRUE(writeTarvoleExe((game + "\\tarvole.exe").c_str(), TarvoleExe::supported));
    // Made and asked of the loader under a name of its own, which Wine
    // loads from the file whatever the override.
    std::string big = game + "\\big.dll";
    harness::writeFile(game, "big.dll", baseLibrary());
    HANDLE file = CreateFileA(big.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER length;
    length.QuadPart = 0xA0000000LL;
    EXPECT_TRUE(SetFilePointerEx(file, length, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
    HMODULE module = LoadLibraryExA(big.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr) << "the loader";
    bool loaderFinds = GetProcAddress(module, "patch") != nullptr;
    FreeLibrary(module);
    EXPECT_TRUE(loaderFinds);
    ASSERT_TRUE(MoveFileA(big.c_str(), (game + "\\wsock32.dll").c_str()));
    std::vector<std::string> expected{status_lines::kSupported};
    if (!overridden()) expected.push_back(status_lines::kWineBuiltin);
    EXPECT_EQ(checkIn(game), expected);
    DeleteFileA((game + "\\wsock32.dll").c_str());
}

}  // namespace
