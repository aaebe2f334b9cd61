// imageexports.h: reads a library's own bytes, without the loader's lookup,
// to tell whether the loader would map it as a 32-bit i386 image and what
// the loader's lookup of an export name would find in it.  It reads either
// the file, laid out as the loader would map it, or the image that the
// loader mapped; nothing of it is run, and no byte outside the file or the
// image is read.
#pragma once

#include <cstdint>
#include <cstdio>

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
// page that cannot be read must fail the read.
struct ImageSource {
    bool (*read)(void* context, uint32_t offset, void* bytes, uint32_t count);
    void* context;
    uint32_t size;
    bool mapped = false;
    uint32_t base = 0;
};

// The most sections that the loader maps; an image with more is refused.
constexpr uint32_t kMaxSections = 96;

// Looks `name` up, matched exactly, as the loader's lookup by name does: a
// binary search over the export name table in the image's 32-bit address
// space.  A file comes first through the rules by which the loaders map
// or refuse an image (notAnImage where one refuses it).
ImageExport findImageExport(const ImageSource& image, const char* name);

// The same over a file stream opened for reading in binary mode.
ImageExport findFileExport(FILE* file, const char* name);

// Whether the loaders would map the file as an image: its headers alone,
// checked as findFileExport checks them.
bool isFileImage(FILE* file);
