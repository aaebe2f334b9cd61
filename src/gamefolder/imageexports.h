// imageexports.h: reads a library's own bytes, without the loader's lookup,
// to tell whether the loader would map it as a 32-bit i386 image and what
// the loader's lookup of an export name would find in it.  It reads either
// the file, laid out as the loader would map it, or the image that the
// loader mapped; nothing of it is run, and no byte outside the file or the
// image is read.
#pragma once

#include <cstdint>

enum class ImageExport {
    notAnImage,     // not a 32-bit i386 image that the loader maps safely
    withoutExport,  // an image whose lookup does not find the name with an entry point
    exported,       // the lookup finds the name with an entry point
    forwarded,      // the lookup finds the name, but it forwards to another library
    broken,         // the lookup reads a byte outside the image or on a page it cannot read
};

// The bytes of a library: `read` copies `count` bytes from `offset` to
// `bytes` and is true only when all of them were read.  For a file, `size`
// is its length and offsets are file offsets.  For an image the loader
// mapped (`mapped`), offsets are relative to the image's base, at the
// address `base`, and both `size` and the image's own size bound them; a
// page that cannot be read must fail the read.  For a file, `baseFree`
// tells whether an image could be mapped at `size` bytes from `base` in
// the process that would load it; null where any base is free.
struct ImageSource {
    bool (*read)(void* context, uint32_t offset, void* bytes, uint32_t count);
    void* context;
    uint32_t size;
    bool mapped = false;
    uint32_t base = 0;
    bool (*baseFree)(uint32_t base, uint32_t size) = nullptr;
};

// The most sections that the loader maps; an image with more is refused.
constexpr uint32_t kMaxSections = 96;

// Looks `name` up, matched exactly, as the loader's lookup by name does: a
// binary search over the export name table in the image's 32-bit address
// space.  A file comes first through the rules by which the loaders map,
// refuse or fault on an image (notAnImage where one refuses it or would
// fault), and its lookup is broken where it reads a byte that the loader
// rewrites after mapping (a relocation, the security cookie).
ImageExport findImageExport(const ImageSource& image, const char* name);

// Whether the loaders would map the file as an image without faulting:
// the rules that findImageExport checks first, except those of the room
// that the process that loads it has.
bool isImage(const ImageSource& file);

// A part of a file: `size` bytes from `offset`.
struct FilePart {
    uint32_t offset;
    uint32_t size;
};

// The most parts that imageParts gives: the headers and each section.
constexpr uint32_t kMaxImageParts = kMaxSections + 1;

// The parts of a file that the loader reads to map it as an image, into
// `parts`: its headers and each section's data, or the whole file where
// it is mapped as it is, each widened to whole pages and cut at the file's
// end; every byte that the loader maps from the file lies in one of them.
// Their count, 0 where isImage is false.
uint32_t imageParts(const ImageSource& file, FilePart* parts);
