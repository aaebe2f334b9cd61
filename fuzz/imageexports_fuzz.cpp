// imageexports_fuzz.cpp: libFuzzer target for the export reader.  Any bytes
// as a library file: no read may reach outside the file's size, whether
// the bytes are an image must not depend on the name looked up, and a name
// can only be found where its bytes are in the file.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gamefolder/imageexports.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
};

bool readInput(void* context, uint32_t offset, void* bytes, uint32_t count) {
    const Input* input = static_cast<const Input*>(context);
    if (offset > input->size || count > input->size - offset) std::abort();
    std::memcpy(bytes, input->data + offset, count);
    return true;
}

bool contains(const Input& input, const char* text, size_t length) {
    for (size_t i = 0; i + length <= input.size; ++i)
        if (std::memcmp(input.data + i, text, length) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    Input input{data, size};
    ImageSource source{readInput, &input, static_cast<uint32_t>(size)};
    ImageExport patch = findImageExport(source, "patch");
    ImageExport other = findImageExport(source, "other");
    if ((patch == ImageExport::notAnImage) != (other == ImageExport::notAnImage)) std::abort();
    if (patch == ImageExport::exported && !contains(input, "patch", 6)) std::abort();
    return 0;
}
