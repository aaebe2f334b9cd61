// imageexports.h: reads a library file's own bytes, without the loader, to
// tell whether it is a 32-bit i386 image and whether its export table
// names an entry point.  Nothing of the file is mapped or run.
#pragma once

#include <cstdint>
#include <cstdio>

enum class ImageExport {
    notAnImage,     // no 32-bit i386 image that the loader would map
    withoutExport,  // an image, but the name is not exported (or its tables are broken)
    exported,       // an image whose export table names the entry point
};

// The bytes of a file: `read` copies `count` bytes from `offset` to `bytes`
// and is true only when all of them were read.  `size` is the file's length.
struct ImageSource {
    bool (*read)(void* context, uint32_t offset, void* bytes, uint32_t count);
    void* context;
    uint32_t size;
};

// Looks `name` up, matched exactly, in the export name table of the image.
ImageExport findImageExport(const ImageSource& image, const char* name);

// The same over a stream opened for reading in binary mode.
ImageExport findFileExport(FILE* file, const char* name);
