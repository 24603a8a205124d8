// The TGA decoder: the reference cases as small files built here, hostile
// files, and files written by real tools.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "process.h"
#include "presentation/tga.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Header fields for a built file; the defaults give an uncompressed (type 2) 2x2 image at 24 bits
// with no ID, no colour map and descriptor 0.
struct Header {
    int type = 2, width = 2, height = 2, depth = 24;
    int id_length = 0, map_length = 0, map_bits = 0, descriptor = 0;
};

// Lays out the 18-byte TGA header from `h` and appends `payload` untouched, so a test can give a
// payload shorter or longer than the header claims.
Bytes Tga(const Header& h, const Bytes& payload)
{
    // The colour-map type byte is 1 only when a map length is given; the map start and the x/y
    // origin stay zero, and every 16-bit field is written low byte first.
    Bytes b = {static_cast<unsigned char>(h.id_length), static_cast<unsigned char>(h.map_length ? 1 : 0),
               static_cast<unsigned char>(h.type), 0, 0,
               static_cast<unsigned char>(h.map_length & 0xFF), static_cast<unsigned char>(h.map_length >> 8),
               static_cast<unsigned char>(h.map_bits), 0, 0, 0, 0,
               static_cast<unsigned char>(h.width & 0xFF), static_cast<unsigned char>(h.width >> 8),
               static_cast<unsigned char>(h.height & 0xFF), static_cast<unsigned char>(h.height >> 8),
               static_cast<unsigned char>(h.depth), static_cast<unsigned char>(h.descriptor)};
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Returns `piece` repeated `times` times; zero or a negative count gives an empty result.
Bytes Repeat(const Bytes& piece, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// Writes `file` to a temporary path, decodes it with Decode_TGA and removes the file, returning
// the decoder's result code.
int Decode(const Bytes& file, TGA_Image& image)
{
    // The process id in the name keeps concurrent test processes from sharing one file.
    const std::string path = "/tmp/orrery_tga_" + std::to_string(getpid()) + ".tga";
    FILE* f = std::fopen(path.c_str(), "wb");
    // An empty file is still created, so the decoder opens it and meets zero bytes rather than a
    // missing path.
    if (!file.empty()) std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    const int result = Decode_TGA(path.c_str(), image);
    std::remove(path.c_str());
    return result;
}

// Four 24-bit pixels as they sit in the file: file row 0 holds (1,2,3),(4,5,6) and file row 1
// holds (7,8,9),(10,11,12).
const Bytes Twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// The decoded buffer for Twelve: file row 1 becomes buffer row 0, and each pixel's first and third
// bytes swap, so (1,2,3),(4,5,6) ends up as 3,2,1,6,5,4 in buffer row 1.
const Bytes Two_By_Two = {9, 8, 7, 12, 11, 10, 3, 2, 1, 6, 5, 4};

TEST(Tga, ReferenceCases)
{
    Header rle;
    rle.type = 10;
    // 16 x 8 is 128 pixels, so a single packet of the largest count, 128, fills the image exactly.
    Header row_of_128 = rle;
    row_of_128.width = 16;
    row_of_128.height = 8;
    Header three_by_two = rle;
    three_by_two.width = 3;
    // A 2x1 uncompressed image at 32 bits, used to check that the fourth byte of each pixel keeps
    // its place.
    Header wide = three_by_two;
    wide.type = 2;
    wide.depth = 32;
    wide.width = 2;
    wide.height = 1;
    Header with_id;
    with_id.id_length = 5;
    Header with_map;
    with_map.map_length = 3;
    with_map.map_bits = 15;  // two bytes per entry
    Header with_map24 = with_map;
    with_map24.map_bits = 24;
    Header top_left;
    top_left.descriptor = 0x20;  // the row rule ignores the origin bit

    Bytes ramp;  // 128 distinct pixels for the raw packet of 128
    for (int i = 0; i < 128; ++i) ramp.insert(ramp.end(), {static_cast<unsigned char>(i), 0, 0});
    Bytes ramp_rows;  // buffer rows come from file rows bottom up
    for (int r = 7; r >= 0; --r)
        for (int c = 0; c < 16; ++c) ramp_rows.insert(ramp_rows.end(), {0, 0, static_cast<unsigned char>(r * 16 + c)});

    // In "run crossing a row end", 0x83 is a run of four (1,1,1) pixels and 0x81 a run of two
    // (2,2,2): at width 3, file row 1 gets one 1 and two 2s and becomes buffer row 0, so runs
    // continue across row ends.
    struct Case { const char* name; Bytes file; Bytes pixels; int width, height, P; } cases[] = {
        {"2x2 uncompressed", Tga(Header{}, Twelve), Two_By_Two, 2, 2, 3},
        {"same as two raw packets", Tga(rle, Concat({{1}, {1, 2, 3, 4, 5, 6}, {1}, {7, 8, 9, 10, 11, 12}})), Two_By_Two, 2, 2, 3},
        {"run packet 0x81", Tga(rle, Concat({{0x81, 1, 2, 3}, {0x81, 4, 5, 6}})), {6, 5, 4, 6, 5, 4, 3, 2, 1, 3, 2, 1}, 2, 2, 3},
        {"run packet 0xFF is 128 pixels", Tga(row_of_128, {0xFF, 30, 20, 10}), Repeat({10, 20, 30}, 128), 16, 8, 3},
        {"raw packet 0x7F is 128 pixels", Tga(row_of_128, Concat({{0x7F}, ramp})), ramp_rows, 16, 8, 3},
        {"run crossing a row end", Tga(three_by_two, {0x83, 1, 1, 1, 0x81, 2, 2, 2}), {1, 1, 1, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 2, 3},
        {"32-bit byte order", Tga(wide, {1, 2, 3, 4, 5, 6, 7, 8}), {3, 2, 1, 4, 7, 6, 5, 8}, 2, 1, 4},
        {"image ID skipped", Tga(with_id, Concat({{'h', 'e', 'l', 'l', 'o'}, Twelve})), Two_By_Two, 2, 2, 3},
        {"colour map of 15-bit entries skipped", Tga(with_map, Concat({Bytes(6, 0xEE), Twelve})), Two_By_Two, 2, 2, 3},
        {"colour map of 24-bit entries skipped", Tga(with_map24, Concat({Bytes(9, 0xEE), Twelve})), Two_By_Two, 2, 2, 3},
        {"origin bit ignored", Tga(top_left, Twelve), Two_By_Two, 2, 2, 3},
        {"run overrunning the image is cut", Tga(rle, {0xFF, 1, 2, 3}), Repeat({3, 2, 1}, 4), 2, 2, 3},
    };
    // A successful decode must report the header's width and height, the bytes per pixel and
    // exactly the expected pixel bytes.
    for (const Case& c : cases) {
        TGA_Image image;
        EXPECT_EQ(Decode(c.file, image), TGA_OK) << c.name;
        EXPECT_EQ(image.width, c.width) << c.name;
        EXPECT_EQ(image.height, c.height) << c.name;
        EXPECT_EQ(image.pixel_size, c.P) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
}

TEST(Tga, HostileFiles)
{
    Header rle;
    rle.type = 10;
    // Builds a header with only the type, size and depth set, the other fields keeping their
    // defaults.
    auto sized = [](int type, int w, int h, int depth) {
        Header x;
        x.type = type;
        x.width = w;
        x.height = h;
        x.depth = depth;
        return x;
    };
    const Bytes full = Tga(Header{}, Twelve);
    // The two 32767 x 32767 files are 58 bytes, 18 of header and 40 of data; a size that passes
    // the limits but far exceeds what the file holds must give CORRUPT, not TRUNCATED.
    struct Case { const char* name; Bytes file; int result; } cases[] = {
        {"empty file", {}, TGA_ERROR_HEADER},
        {"17-byte header", Bytes(full.begin(), full.begin() + 17), TGA_ERROR_HEADER},
        {"width 0", Tga(sized(2, 0, 2, 24), Twelve), TGA_ERROR_SIZE},
        {"height 0", Tga(sized(10, 2, 0, 24), Twelve), TGA_ERROR_SIZE},
        {"width 32768", Tga(sized(2, 32768, 1, 24), Twelve), TGA_ERROR_SIZE},
        {"height 65535", Tga(sized(2, 1, 65535, 24), Twelve), TGA_ERROR_SIZE},
        {"32767 x 32767 claimed in 58 bytes", Tga(sized(2, 32767, 32767, 32), Bytes(40, 1)), TGA_ERROR_CORRUPT},
        {"32767 x 32767 run-length in 58 bytes", Tga(sized(10, 32767, 32767, 32), Repeat({0xFF, 1, 2, 3, 4}, 8)), TGA_ERROR_CORRUPT},
        {"colour-mapped type 1", Tga(sized(1, 2, 2, 24), Twelve), TGA_ERROR_FORMAT},
        {"grey type 3", Tga(sized(3, 2, 2, 24), Twelve), TGA_ERROR_FORMAT},
        {"depth 16", Tga(sized(2, 2, 2, 16), Twelve), TGA_ERROR_FORMAT},
        {"depth 0", Tga(sized(10, 2, 2, 0), Twelve), TGA_ERROR_FORMAT},
        {"depth 8", Tga(sized(2, 2, 2, 8), Twelve), TGA_ERROR_FORMAT},
    };
    // Width starts at 99, so each case also checks that a failure resets the image to width 0 with
    // no pixels.
    for (const Case& c : cases) {
        TGA_Image image;
        image.width = 99;
        EXPECT_EQ(Decode(c.file, image), c.result) << c.name;
        EXPECT_EQ(image.width, 0) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }

    TGA_Image image;
    // A missing path and a directory must both give TGA_ERROR_OPEN.
    EXPECT_EQ(Decode_TGA("/no/such/image.tga", image), TGA_ERROR_OPEN);
    EXPECT_EQ(Decode_TGA("/tmp", image), TGA_ERROR_OPEN);
}

TEST(Tga, TruncatedFilesKeepWhatTheyHold)
{
    Header rle;
    rle.type = 10;
    struct Case { const char* name; Bytes file; Bytes pixels; } cases[] = {
        // The first file row (buffer row 1) and one byte of the next pixel.
        {"uncompressed", Tga(Header{}, {1, 2, 3, 4, 5, 6, 7}), {0, 0, 0, 0, 0, 0, 3, 2, 1, 6, 5, 4}},
        {"uncompressed, data missing", Tga(Header{}, {}), Bytes(12, 0)},
        {"run-length, packet header missing", Tga(rle, {0x81, 1, 2, 3}), {0, 0, 0, 0, 0, 0, 3, 2, 1, 3, 2, 1}},
        {"run-length, pixel cut", Tga(rle, {0x81, 1, 2, 3, 0x81, 4}), {0, 0, 0, 0, 0, 0, 3, 2, 1, 3, 2, 1}},
        {"run-length, raw packet cut", Tga(rle, {0x03, 1, 2, 3, 4, 5, 6, 7}), {0, 0, 0, 0, 0, 0, 3, 2, 1, 6, 5, 4}},
    };
    // A truncated file still reports its full size; pixels the file does not hold stay zero, and a
    // half-read pixel is not kept.
    for (const Case& c : cases) {
        TGA_Image image;
        EXPECT_EQ(Decode(c.file, image), TGA_ERROR_TRUNCATED) << c.name;
        EXPECT_EQ(image.width, 2) << c.name;
        EXPECT_EQ(image.pixels, c.pixels) << c.name;
    }
    // Every cut of a real file decodes without fault, to a full-size image.
    const Bytes whole = Tga(rle, Concat({{0x81, 1, 2, 3}, {0x01, 4, 5, 6, 7, 8, 9}}));
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        TGA_Image image;
        const int result = Decode(Bytes(whole.begin(), whole.begin() + cut), image);
        // Any cut shorter than the header must fail on the header; any longer cut must still give
        // all 2 x 2 x 3 = 12 pixel bytes, whatever code it returns.
        if (cut < TGA_HEADER_SIZE) EXPECT_EQ(result, TGA_ERROR_HEADER) << cut;
        else EXPECT_EQ(image.pixels.size(), 12u) << cut;
    }
}

// Real tools mark their files bottom-left. Python PIL writes the bottom row
// first, so buffer row b is the picture's row b counted from the top;
// ImageMagick 6 writes the top row first, so its pictures come out upside down.
TEST(Tga, FilesWrittenByRealTools)
{
    // mkdtemp replaces the X's in `name` in place and returns it, so `name` must be a writable
    // array.
    char name[] = "/tmp/orrery_tga_tools_XXXXXX";
    const std::string dir = mkdtemp(name);
    // The script writes each tool's TGA files and the reference pictures picture24.raw and
    // picture32.raw into `dir`, with rows stored top first.
    const Process_Result made = Run_Process("/usr/bin/python3 '" TESTS_DIR "/make_tool_tgas.py' '" + dir + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    const int W = 13, H = 7;
    struct Case { const char* file; int P; bool upside_down; } cases[] = {
        {"pil24.tga", 3, false}, {"pil24_rle.tga", 3, false}, {"pil32.tga", 4, false}, {"pil32_rle.tga", 4, false},
        {"im24.tga", 3, true},   {"im24_rle.tga", 3, true},   {"im32.tga", 4, true},   {"im32_rle.tga", 4, true},
    };
    for (const Case& c : cases) {
        // The 24-bit and 32-bit files are each compared with the reference picture of their own
        // depth.
        const std::string raw = Slurp(dir + (c.P == 3 ? "/picture24.raw" : "/picture32.raw"));
        ASSERT_EQ(raw.size(), static_cast<size_t>(W * H * c.P));
        TGA_Image image;
        ASSERT_EQ(Decode_TGA((dir + "/" + c.file).c_str(), image), TGA_OK) << c.file;
        ASSERT_EQ(image.width, W);
        ASSERT_EQ(image.height, H);
        ASSERT_EQ(image.pixel_size, c.P);
        for (int b = 0; b < H; ++b) {
            // For upside-down files, buffer row b must match reference row H-1-b; for the others
            // it matches row b.
            const int row = c.upside_down ? H - 1 - b : b;
            const std::string want = raw.substr(static_cast<size_t>(row) * W * c.P, W * c.P);
            const std::string got(reinterpret_cast<const char*>(image.pixels.data()) + b * W * c.P, W * c.P);
            EXPECT_EQ(got, want) << c.file << " buffer row " << b;
        }
    }
    // Removes the temporary directory once every case has passed; an ASSERT failure above leaves
    // it behind.
    Run_Process("rm -rf '" + dir + "'");
}

// The committed images are exactly what the generator writes, and all decode.
TEST(Tga, SceneImages)
{
    char name[] = "/tmp/orrery_images_XXXXXX";
    const std::string dir = mkdtemp(name);
    // The generator writes fresh copies of all the images into the temporary directory, to compare
    // with the committed ones.
    ASSERT_EQ(Run_Process("'" MAKE_IMAGES_PATH "' '" + dir + "'").status, 0);
    const char* names[] = {"stars", "sun", "jupiter", "mars", "mercury", "moon",
                           "neptune", "pluto", "saturn", "uranus", "venus"};
    // Flags indexed by header byte 2 (image type, at most 10 here) and byte 16 (bits per pixel, at
    // most 32) record which kinds the committed images use.
    bool types[11] = {}, depths[33] = {};
    for (const char* n : names) {
        const std::string path = std::string(SOURCE_DIR "/images/") + n + ".tga";
        TGA_Image image;
        ASSERT_EQ(Decode_TGA(path.c_str(), image), TGA_OK) << path;
        EXPECT_GE(image.width, 256);
        const std::string bytes = Slurp(path);
        // The committed file must match the generator's output byte for byte, not just decode to
        // the same pixels.
        EXPECT_TRUE(bytes == Slurp(dir + "/" + n + ".tga")) << n << " differs from the generator's";
        types[static_cast<unsigned char>(bytes[2])] = true;
        depths[static_cast<unsigned char>(bytes[16])] = true;
    }
    // The set must include both uncompressed and run-length images, and both 24-bit and 32-bit
    // ones.
    EXPECT_TRUE(types[2] && types[10]);
    EXPECT_TRUE(depths[24] && depths[32]);
    Run_Process("rm -rf '" + dir + "'");
}

}  // namespace
