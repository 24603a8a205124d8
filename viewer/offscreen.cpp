// Rendering without a window: an EGL context on Mesa's surfaceless platform
// (llvmpipe, the renderer the window has under Xvfb, so the pictures are the
// window's pixel for pixel), a pbuffer of the chosen size, and the viewer's
// own frame composition run once per displayed frame. Every frame goes to a
// PNG in a folder or into a video.
//
// Offscreen each display makes all its frames whole (no processor-time
// budget) and is one frame of the video: the text says the video's frames a
// second are drawn, and its rate is days a second of the video, so that what
// is rendered does not depend on the machine.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

namespace {

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

Context gl;

bool Open_Context(int width, int height, std::string& error)
{
    auto platform_display =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platform_display != nullptr)
        gl.display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (gl.display == EGL_NO_DISPLAY || !eglInitialize(gl.display, nullptr, nullptr)) {
        error = "no offscreen OpenGL: Mesa's EGL surfaceless platform is missing (Debian: libegl1, libegl-mesa0)";
        gl.display = EGL_NO_DISPLAY;
        return false;
    }
    // The window's visual under Xvfb: 8-bit red, green and blue, no alpha, a
    // 32-bit depth buffer, no stencil. Another depth buffer gives other
    // pixels, so the configuration is picked exactly.
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE,    EGL_PBUFFER_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,  EGL_NONE};
    EGLConfig configs[256];
    EGLint count = 0;
    bool found = false;
    EGLConfig config = nullptr;
    if (eglChooseConfig(gl.display, wanted, configs, 256, &count))
        for (EGLint i = 0; i < count && !found; ++i) {
            EGLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0, stencil = 0;
            eglGetConfigAttrib(gl.display, configs[i], EGL_RED_SIZE, &red);
            eglGetConfigAttrib(gl.display, configs[i], EGL_GREEN_SIZE, &green);
            eglGetConfigAttrib(gl.display, configs[i], EGL_BLUE_SIZE, &blue);
            eglGetConfigAttrib(gl.display, configs[i], EGL_ALPHA_SIZE, &alpha);
            eglGetConfigAttrib(gl.display, configs[i], EGL_DEPTH_SIZE, &depth);
            eglGetConfigAttrib(gl.display, configs[i], EGL_STENCIL_SIZE, &stencil);
            found = red == 8 && green == 8 && blue == 8 && alpha == 0 && depth == 32 && stencil == 0;
            if (found) config = configs[i];
        }
    if (!found || !eglBindAPI(EGL_OPENGL_API)) {
        error = "no offscreen OpenGL configuration with 8-bit colour and a 32-bit depth buffer";
        return false;
    }
    gl.context = eglCreateContext(gl.display, config, EGL_NO_CONTEXT, nullptr);
    const EGLint size[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    if (gl.context != EGL_NO_CONTEXT) gl.surface = eglCreatePbufferSurface(gl.display, config, size);
    if (gl.surface == EGL_NO_SURFACE || !eglMakeCurrent(gl.display, gl.surface, gl.surface, gl.context)) {
        char text[64];
        std::snprintf(text, sizeof text, "EGL error 0x%x", eglGetError());
        error = "cannot make an offscreen OpenGL context of that size: " + std::string(text);
        return false;
    }
    return true;
}

void Close_Context()
{
    if (gl.display == EGL_NO_DISPLAY) return;
    eglMakeCurrent(gl.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (gl.surface != EGL_NO_SURFACE) eglDestroySurface(gl.display, gl.surface);
    if (gl.context != EGL_NO_CONTEXT) eglDestroyContext(gl.display, gl.context);
    eglTerminate(gl.display);
    gl = Context();
}

double Seconds_Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

bool Is_Folder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The first file in `folder` named like the frames of the system
// `system_name`, or "".
std::string Frame_In_Folder(const std::string& folder, const std::string& system_name)
{
    const std::string prefix = File_Stem(system_name.empty() ? "orrery" : system_name.c_str()) + "-frame-";
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return "";
    std::string found;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".png") == 0) {
            found = name;
            break;
        }
    }
    closedir(dir);
    return found;
}

void Progress(long long done, long long total, double seconds)
{
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double left = rate > 0 ? static_cast<double>(total - done) / rate : 0.0;
    std::fprintf(stderr, "\rframe %lld of %lld, %.1f frames a second, %.0f s left   ", done, total, rate, left);
    std::fflush(stderr);
}

}  // namespace

bool Open_Offscreen(int width, int height, std::string& error)
{
    if (!Open_Context(width, height, error)) {
        Close_Context();
        return false;
    }
    On_Reshape(width, height);
    Init_Scene_State();
    whole_frames = true;
    frames_drawn_per_second = RENDER_FRAMES_DRAWN_PER_SECOND;
    return true;
}

void Close_Offscreen() { Close_Context(); }

void Render_Frame(std::vector<unsigned char>& rgb)
{
    Compose_Frame();
    rgb.resize(static_cast<size_t>(window_width) * window_height * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_width, window_height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
}

static bool To_Folder(const std::string& out) { return Is_Folder(out) || (!out.empty() && out.back() == '/'); }

static std::string Folder_Of(std::string out)
{
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

int Check_Render_Output(const Render_Options& options, const std::string& system_name)
{
    const std::string& out = options.out;
    if (!To_Folder(out) && Video_Kind(out) == VIDEO_NONE) {
        std::fprintf(stderr,
                     "orrery: --render %s: name a folder (an existing one, or ending in /) or a video "
                     "ending in .mp4, .webm or .mkv\n",
                     out.c_str());
        return 2;
    }
    if (options.overwrite) return 0;
    if (To_Folder(out)) {
        const std::string taken = Frame_In_Folder(Folder_Of(out), system_name);
        if (!taken.empty()) {
            std::fprintf(stderr,
                         "orrery: %s already holds frames of this system (%s): nothing is replaced (--overwrite "
                         "replaces them)\n",
                         Folder_Of(out).c_str(), taken.c_str());
            return 3;
        }
    } else if (access(out.c_str(), F_OK) == 0) {
        std::fprintf(stderr, "orrery: %s exists: it is not replaced (--overwrite replaces it)\n", out.c_str());
        return 3;
    }
    return 0;
}

int Render_Offscreen(const Render_Options& options)
{
    // Ctrl-C, a kill or a closed terminal: the render stops within the
    // part of a frame in progress and removes what it wrote under
    // temporary names.
    Watch_Interrupts(true);
    const System& sys = Shown_System();
    const int checked = Check_Render_Output(options, sys.system_name);
    if (checked != 0) return checked;
    std::string out = options.out;
    const bool to_folder = To_Folder(out);
    std::string error;
    Video_Encoder* video = nullptr;
    if (to_folder) {
        out = Folder_Of(out);
        if (!Is_Folder(out) && mkdir(out.c_str(), 0777) != 0) {
            std::fprintf(stderr, "orrery: cannot make the folder %s: %s\n", out.c_str(), std::strerror(errno));
            return 3;
        }
    } else {
        video = Open_Video(out, options.width, options.height, options.fps, error, options.overwrite);
        if (video == nullptr) {
            std::fprintf(stderr, "orrery: %s\n", error.c_str());
            return 3;
        }
    }

    if (!Open_Offscreen(options.width, options.height, error)) {
        std::fprintf(stderr, "orrery: %s\n", error.c_str());
        if (video != nullptr) Close_Video(video, false, error);
        return 1;
    }
    viewer.text_shown = options.text;
    // Each display is one frame of the video: its clock runs at the video's
    // frames a second, and so the pace and the rate the text gives are in
    // days a second of the video.
    render_fps = options.fps;
    frames_drawn_per_second = options.fps;
    if (options.session != nullptr) Start_Replay(*options.session, true);
    for (const Session_Input& input : options.start) Apply_Input(input);

    const bool terminal = isatty(STDERR_FILENO) != 0;
    std::vector<unsigned char> rgb;
    std::set<std::string> written;  // the PNGs of this render
    const double start = Seconds_Now();
    double shown = start;
    int status = 0;
    for (long long f = 0; f < options.frames && status == 0; ++f) {
        Render_Frame(rgb);
        if (interrupt_signal) {  // before this frame or while it was made: it is not written
            error = video != nullptr ? "interrupted: no video written" : "interrupted: the frames written are kept";
            status = 130;
            break;
        }
        if (video != nullptr) {
            if (Encode_Video_Frame(video, rgb.data(), error) != 0) status = 3;
        } else {
            // A frame shown again (paused) gets a copy number, as p gives it.
            std::string name;
            // With --overwrite earlier files of those names are replaced: only
            // this render's own count as taken.
            for (int copy = 1; copy < 1000000; ++copy) {
                name = out + "/" + Frame_File_Name(".png", copy);
                if (options.overwrite ? written.count(name) == 0 : access(name.c_str(), F_OK) != 0) break;
            }
            written.insert(name);
            const std::string temporary = out + "/." + Frame_File_Name(".png", 1) + ".part";
            unlink(temporary.c_str());
            if (Write_PNG(temporary.c_str(), rgb.data(), options.width, options.height, error) != 0) {
                error = "cannot write " + name + ": " + error;
                status = 3;
            } else if ((options.overwrite ? std::rename(temporary.c_str(), name.c_str())
                                          : Rename_No_Replace(temporary.c_str(), name.c_str())) != 0) {
                error = "cannot write " + name + ": " + std::strerror(errno);
                unlink(temporary.c_str());
                status = 3;
            }
        }
        const double now = Seconds_Now();
        if (terminal && (now - shown >= 0.25 || f + 1 == options.frames)) {
            Progress(f + 1, options.frames, now - start);
            shown = now;
        }
    }
    if (video != nullptr && Close_Video(video, status == 0, error) != 0) status = 3;
    Close_Offscreen();
    if (terminal) std::fprintf(stderr, "\n");
    if (status != 0) {
        std::fprintf(stderr, "orrery: %s\n", error.c_str());
        return status;
    }
    const double seconds = Seconds_Now() - start;
    std::printf("Rendered %lld frames of %d x %d to %s%s in %.1f s (%.1f frames a second), up to frame %lld\n",
                options.frames, options.width, options.height, out.c_str(), to_folder ? "/" : "", seconds,
                seconds > 0 ? static_cast<double>(options.frames) / seconds : 0.0, Shown_Frame());
    return 0;
}
