// TGA decoding, free of GL: true-colour images, uncompressed (type 2) or
// run-length encoded (type 10), 24 or 32 bits per pixel, into a buffer of
// RGB or RGBA rows with the file's first row as the buffer's last row.
//
// Every read is bounded by the buffer it fills and by what the file holds; a
// header that claims far more pixels than the file could decode to is refused
// before anything is allocated.
#ifndef ORRERY_TGA_H
#define ORRERY_TGA_H

#include <cstdio>
#include <vector>

struct TGA_Image {
    int width = 0;
    int height = 0;
    int pixel_size = 0;
    std::vector<unsigned char> pixels;
};

enum {
    TGA_OK = 0,
    TGA_ERROR_OPEN = -1,       // cannot be opened, or is not a regular file
    TGA_ERROR_HEADER = -2,     // shorter than the 18-byte header
    TGA_ERROR_SIZE = -3,       // width or height 0 or above 32767
    TGA_ERROR_FORMAT = -4,     // image type not 2 or 10, or depth not 24 or 32
    TGA_ERROR_CORRUPT = -5,    // claims far more pixels than the file could hold
    TGA_ERROR_TRUNCATED = -6,  // decoded as far as the file goes; the rest is black
};

enum { TGA_MAX_SIDE = 32767, TGA_HEADER_SIZE = 18 };

// 0 on success, a negative code otherwise. On TGA_ERROR_TRUNCATED the image
// is complete in size and holds every pixel the file had (the rest zero); on
// any other error the image is empty (width, height and pixel_size 0).
int Decode_TGA(const char* path, TGA_Image& image);
// The same from an open, seekable stream positioned at the header.
int Decode_TGA_Stream(FILE* file, TGA_Image& image);

const char* TGA_Error_Text(int code);  // one line saying what a code means

#endif
