// Texture: one mipmapped GL texture from a TGA file. The decoded RGB or RGBA
// rows are tightly packed, so the upload reads them with an unpack alignment
// of 1; 32-bit images go in as RGBA and GL keeps red, green and blue.
#include <GL/glu.h>

#include <cstdio>

#include "scenario/scenario.h"
#include "presentation/tga.h"
#include "viewer.h"

Texture::Texture(const char* path) : name(0) { Load_TGA(path); }

Texture::Texture(unsigned char red, unsigned char green, unsigned char blue) : name(0)
{
    const unsigned char pixels[12] = {red, green, blue, red, green, blue, red, green, blue, red, green, blue};
    Upload(2, 2, 3, pixels);
}

unsigned Texture::Texture_Name() const { return name; }

void Texture::Load_TGA(const char* path)
{
    TGA_Image image;
    // The working directory first, then the data folders.
    const std::string found = Find_Data_File(path);
    const int result = found.empty() ? TGA_ERROR_OPEN : Decode_TGA(found.c_str(), image);
    if (found.empty()) std::fprintf(stderr, "orrery: texture %s: not found in %s\n", path, Data_Folders_Text().c_str());
    else if (result != TGA_OK) std::fprintf(stderr, "orrery: texture %s: %s\n", found.c_str(), TGA_Error_Text(result));
    if (result != TGA_OK && result != TGA_ERROR_TRUNCATED) {
        // A plain mid-grey stands in, so the scene still draws.
        image.width = image.height = 1;
        image.pixel_size = 3;
        image.pixels.assign(3, 128);
    }

    Upload(image.width, image.height, image.pixel_size, image.pixels.data());
}

void Texture::Upload(int width, int height, int pixel_size, const unsigned char* pixels)
{
    GLuint texture_name = 0;
    glGenTextures(1, &texture_name);
    name = texture_name;
    glBindTexture(GL_TEXTURE_2D, name);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, pixel_size == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}
