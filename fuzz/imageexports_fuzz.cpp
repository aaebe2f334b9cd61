// imageexports_fuzz.cpp: libFuzzer target for the export reader.  Any bytes
// as a library file and as the image the loader mapped: no read may reach
// outside them, whether the bytes are an image must not depend on the name
// looked up, and a name can only be found, as an entry point or a
// forwarder, where its bytes are in the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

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

bool found(ImageExport result) {
    return result == ImageExport::exported || result == ImageExport::forwarded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    Input input{data, size};
    for (bool mapped : {false, true}) {
        ImageSource source{readInput, &input, static_cast<uint32_t>(size), mapped};
        ImageExport patch = findImageExport(source, "patch");
        ImageExport other = findImageExport(source, "other");
        if ((patch == ImageExport::notAnImage) != (other == ImageExport::notAnImage)) std::abort();
        if (found(patch) && !contains(input, "patch", 6)) std::abort();
    }
    return 0;
}
