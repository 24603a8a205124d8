// Screenshots: the frame just drawn, read from the back buffer before the
// swap (so it is exactly what the window then shows, text included), saved
// as an 8-bit RGB PNG with libpng in the working directory. The name says
// the system and the frame; a file that exists is never replaced.
#include <GL/gl.h>
#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

namespace {

// libpng reports errors by longjmp; the message is kept for the caller.
void On_PNG_Error(png_structp png, png_const_charp message)
{
    std::string* error = static_cast<std::string*>(png_get_error_ptr(png));
    if (error != nullptr) {
        *error = message;
        // A failed write (a full disc) leaves its reason in errno.
        if (errno != 0) *error += std::string(": ") + std::strerror(errno);
    }
    png_longjmp(png, 1);
}

void On_PNG_Warning(png_structp, png_const_charp) {}

// Writes through an open stream; returns 0 or -1. Kept free of C++ objects
// with destructors, which the longjmp would skip.
int Write_PNG_Stream(FILE* file, const unsigned char* rgb, int width, int height, std::string* error, png_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, On_PNG_Error, On_PNG_Warning);
    if (png == nullptr) return -1;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return -1;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return -1;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // GL's rows run bottom up; a PNG's top down.
    for (int r = 0; r < height; ++r)
        rows[r] = const_cast<png_bytep>(rgb + static_cast<size_t>(height - 1 - r) * width * 3);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 0;
}

}  // namespace

// A file name safe anywhere: letters, digits, '.', '-', '_'.
std::string File_Stem(const char* name)
{
    std::string stem;
    for (const char* p = name; *p != '\0' && stem.size() < 48; ++p) {
        const char ch = *p;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '-' || ch == '_' || ch == '.';
        stem += plain ? ch : '_';
    }
    if (stem.empty() || stem[0] == '.') stem = "orrery" + stem;
    return stem;
}

int Write_PNG(const char* path, const unsigned char* rgb, int width, int height, std::string& error)
{
    if (width <= 0 || height <= 0) {
        error = "the window has no pixels";
        return -1;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return errno == EEXIST ? 1 : -1;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        close(fd);
        unlink(path);
        return -1;
    }
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    error.clear();
    errno = 0;
    const int written = Write_PNG_Stream(file, rgb, width, height, &error, rows.data());
    const bool closed = std::fclose(file) == 0;
    if (written != 0 || !closed) {
        if (error.empty()) error = closed ? "libpng failed" : std::strerror(errno);
        unlink(path);
        return -1;
    }
    return 0;
}

std::string Frame_File_Name(const char* extension, int copy)
{
    const System& sys = Shown_System();
    const std::string stem = File_Stem(sys.system_name[0] != '\0' ? sys.system_name : "orrery");
    char name[96];
    if (copy <= 1) std::snprintf(name, sizeof name, "%s-frame-%06lld%s", stem.c_str(), Shown_Frame(), extension);
    else std::snprintf(name, sizeof name, "%s-frame-%06lld-%d%s", stem.c_str(), Shown_Frame(), copy, extension);
    return name;
}

int Save_Screenshot(std::string& report)
{
    const int width = window_width, height = window_height;
    std::vector<unsigned char> rgb(static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (!rgb.empty()) glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);

    std::string name, error;
    for (int copy = 1; copy < 1000; ++copy) {
        name = Frame_File_Name(".png", copy);
        const int result = Write_PNG(name.c_str(), rgb.data(), width, height, error);
        if (result == 0) {
            char folder[PATH_MAX];
            const bool here = getcwd(folder, sizeof folder) != nullptr;
            report = std::string("Saved the window as ") + (here ? folder : "") + (here ? "/" : "") + name;
            return 0;
        }
        if (result < 0) break;  // 1: that name is taken, try the next
    }
    report = std::string("Could not save the window as ") + name + ": " + error;
    return -1;
}
