// libFuzzer target: any bytes as a TGA image, decoded from a stream as the
// viewer decodes its files.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "presentation/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;  // fmemopen refuses an empty buffer
    FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (file == nullptr) return 0;
    TGA_Image image;
    const int result = Decode_TGA_Stream(file, image);
    std::fclose(file);
    if (result == TGA_OK || result == TGA_ERROR_TRUNCATED) {
        // The buffer is exactly what the header claims.
        if (image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.pixel_size) __builtin_trap();
    } else if (!image.pixels.empty()) {
        __builtin_trap();
    }
    return 0;
}
