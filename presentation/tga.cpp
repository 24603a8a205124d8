// The TGA decoder. The header is read in one piece; an uncompressed image in
// one bulk read; a run-length image packet by packet through the buffered
// stream. Pixels are stored blue-green-red(-alpha) in the file and
// red-green-blue(-alpha) in the buffer; file row r goes to buffer row
// height - 1 - r whatever the image descriptor says.
#include "presentation/tga.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

namespace {

// Claims beyond this many times what the data could decode to are corrupt,
// not merely truncated (a little slack keeps tiny images decodable).
const uint64_t Truncation_Allowance = 4;
const uint64_t Truncation_Slack_Pixels = 1024;

unsigned Little_Endian_16(const unsigned char* p) { return p[0] | (p[1] << 8); }

void Store_Pixel(unsigned char* out, const unsigned char* in, int P)
{
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
    if (P == 4) out[3] = in[3];
}

// Bytes from the current position to the end of a seekable stream, or -1.
long Remaining_Bytes(FILE* file)
{
    const long here = std::ftell(file);
    if (here < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(file);
    if (end < 0 || std::fseek(file, here, SEEK_SET) != 0) return -1;
    return end - here;
}

struct Cursor {
    int width, height, P;
    int row, column;  // buffer row, counting down from height - 1
    unsigned char* pixels;
    bool Done() const { return row < 0; }
    void Put(const unsigned char* value)
    {
        if (row < 0) return;  // a packet that runs past the image is not stored
        Store_Pixel(pixels + (static_cast<size_t>(row) * width + column) * P, value, P);
        if (++column == width) {
            column = 0;
            --row;
        }
    }
};

int Decode_Uncompressed(FILE* file, TGA_Image& image, uint64_t available)
{
    const int P = image.pixel_size;
    const size_t wanted = image.pixels.size();
    const size_t to_read = available < wanted ? static_cast<size_t>(available) : wanted;
    std::vector<unsigned char> raw(to_read);
    const size_t got = to_read ? std::fread(raw.data(), 1, to_read, file) : 0;
    const size_t whole = got / P;
    for (size_t n = 0; n < whole; ++n) {
        const size_t r = n / image.width, c = n % image.width;
        Store_Pixel(image.pixels.data() + ((image.height - 1 - r) * image.width + c) * P, raw.data() + n * P, P);
    }
    return got == wanted ? TGA_OK : TGA_ERROR_TRUNCATED;
}

int Decode_Run_Length(FILE* file, TGA_Image& image)
{
    const int P = image.pixel_size;
    Cursor cursor{image.width, image.height, P, image.height - 1, 0, image.pixels.data()};
    unsigned char value[4];
    while (!cursor.Done()) {
        const int packet_header = std::fgetc(file);
        if (packet_header == EOF) return TGA_ERROR_TRUNCATED;
        const int n = (packet_header & 0x7F) + 1;
        if (packet_header & 0x80) {
            if (std::fread(value, 1, P, file) != static_cast<size_t>(P)) return TGA_ERROR_TRUNCATED;
            for (int i = 0; i < n; ++i) cursor.Put(value);
        } else {
            for (int i = 0; i < n; ++i) {
                if (std::fread(value, 1, P, file) != static_cast<size_t>(P)) return TGA_ERROR_TRUNCATED;
                cursor.Put(value);
            }
        }
    }
    return TGA_OK;
}

int Fail(TGA_Image& image, int code)
{
    image = TGA_Image{};
    return code;
}

}  // namespace

int Decode_TGA_Stream(FILE* file, TGA_Image& image)
{
    image = TGA_Image{};
    unsigned char header[TGA_HEADER_SIZE];
    if (std::fread(header, 1, sizeof header, file) != sizeof header) return Fail(image, TGA_ERROR_HEADER);

    const unsigned id_length = header[0];
    const unsigned image_type = header[2];
    const unsigned colour_map_length = Little_Endian_16(header + 5);
    const unsigned colour_map_entry_bits = header[7];
    const unsigned width = Little_Endian_16(header + 12);
    const unsigned height = Little_Endian_16(header + 14);
    const unsigned depth = header[16];

    if (width == 0 || height == 0 || width > TGA_MAX_SIDE || height > TGA_MAX_SIDE) return Fail(image, TGA_ERROR_SIZE);
    if ((image_type != 2 && image_type != 10) || (depth != 24 && depth != 32)) return Fail(image, TGA_ERROR_FORMAT);
    const int P = static_cast<int>(depth / 8);

    const long remaining = Remaining_Bytes(file);
    if (remaining < 0) return Fail(image, TGA_ERROR_OPEN);
    const uint64_t skip = id_length + static_cast<uint64_t>(colour_map_length) * ((colour_map_entry_bits + 7) / 8);
    const uint64_t available = static_cast<uint64_t>(remaining) > skip ? remaining - skip : 0;

    // The most pixels the data could hold: one per P bytes uncompressed, 128
    // per run packet of 1 + P bytes run-length encoded.
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    const uint64_t possible = image_type == 2 ? available / P : (available + P) / (1 + P) * 128;
    if (pixels > possible * Truncation_Allowance + Truncation_Slack_Pixels) return Fail(image, TGA_ERROR_CORRUPT);

    if (std::fseek(file, static_cast<long>(TGA_HEADER_SIZE + skip), SEEK_SET) != 0)
        return Fail(image, TGA_ERROR_CORRUPT);
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    image.pixel_size = P;
    image.pixels.assign(static_cast<size_t>(pixels) * P, 0);
    return image_type == 2 ? Decode_Uncompressed(file, image, available) : Decode_Run_Length(file, image);
}

int Decode_TGA(const char* path, TGA_Image& image)
{
    image = TGA_Image{};
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return TGA_ERROR_OPEN;
    struct stat info;
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return TGA_ERROR_OPEN;
    }
    const int result = Decode_TGA_Stream(file, image);
    std::fclose(file);
    return result;
}

const char* TGA_Error_Text(int code)
{
    switch (code) {
    case TGA_OK: return "decoded";
    case TGA_ERROR_OPEN: return "cannot be opened as a file";
    case TGA_ERROR_HEADER: return "shorter than a TGA header";
    case TGA_ERROR_SIZE: return "width or height is 0 or above 32767";
    case TGA_ERROR_FORMAT: return "not a true-colour TGA of 24 or 32 bits (types 2 and 10)";
    case TGA_ERROR_CORRUPT: return "claims far more pixels than the file holds";
    case TGA_ERROR_TRUNCATED: return "truncated; the missing part is black";
    default: return "unknown error";
    }
}
