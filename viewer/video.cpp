// Video files through FFmpeg's libraries: RGB frames as GL reads them
// (bottom row first) converted to yuv420p and encoded, H.264 (libx264) into
// .mp4 or .mkv, VP9 (libvpx) into .webm. The file is written under a
// temporary name beside the target and renamed to it only when complete,
// never over a file that exists; every failure is reported with FFmpeg's
// reason and leaves nothing under the final name.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viewer.h"

struct Video_Encoder {
    std::string path, temporary;
    bool overwrite = false;  // the finished video replaces a file of its name
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scale = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int width = 0, height = 0;
    long long frames = 0;
    bool header_written = false;
    // The conversion and encoding run on a thread of their own while the
    // next frame is drawn; a frame handed over waits only for the one before.
    std::thread worker;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<unsigned char> rgb;  // the frame handed over
    bool has_frame = false, stopping = false;
    int worker_status = 0;
    std::string worker_error;
};

int Rename_No_Replace(const char* from, const char* to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link, which fails where the
    // name is taken, then the temporary name removed.
    if (link(from, to) != 0) return -1;
    unlink(from);
    return 0;
}

static std::string Av_Text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return text;
}

static bool Ends_With(const std::string& s, const char* end)
{
    const size_t n = std::strlen(end);
    return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

int Video_Kind(const std::string& path)
{
    if (Ends_With(path, ".mp4")) return VIDEO_MP4;
    if (Ends_With(path, ".webm")) return VIDEO_WEBM;
    if (Ends_With(path, ".mkv")) return VIDEO_MKV;
    return VIDEO_NONE;
}

static void Stop_Worker(Video_Encoder* video)
{
    if (!video->worker.joinable()) return;
    {
        std::unique_lock<std::mutex> hold(video->lock);
        video->stopping = true;
    }
    video->changed.notify_all();
    video->worker.join();
}

// Frees everything; the temporary file is removed unless it became the video.
static void Free_Encoder(Video_Encoder* video)
{
    Stop_Worker(video);
    if (video->format != nullptr) {
        if (video->format->pb != nullptr) avio_closep(&video->format->pb);
        avformat_free_context(video->format);
    }
    avcodec_free_context(&video->codec);
    sws_freeContext(video->scale);
    av_frame_free(&video->frame);
    av_packet_free(&video->packet);
    if (!video->temporary.empty()) unlink(video->temporary.c_str());
    delete video;
}

// Sends `frame` (nullptr: the end) and writes what the encoder gives back.
static int Drain(Video_Encoder* video, AVFrame* frame, std::string& error)
{
    int result = avcodec_send_frame(video->codec, frame);
    if (result < 0) {
        error = "the encoder refused a frame: " + Av_Text(result);
        return -1;
    }
    for (;;) {
        result = avcodec_receive_packet(video->codec, video->packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return 0;
        if (result < 0) {
            error = "the encoder failed: " + Av_Text(result);
            return -1;
        }
        av_packet_rescale_ts(video->packet, video->codec->time_base, video->stream->time_base);
        video->packet->stream_index = video->stream->index;
        result = av_interleaved_write_frame(video->format, video->packet);
        if (result < 0 || video->format->pb->error < 0) {
            error = "cannot write " + video->path + ": " + Av_Text(result < 0 ? result : video->format->pb->error);
            return -1;
        }
    }
}

// A video being written lives under ".NAME.part-PID" beside NAME until it is
// complete. A render that was killed outright (SIGKILL, a crash) cannot
// remove its own: the next video written to the same NAME removes those
// whose process is gone. A live writer's part, or one whose PID another
// process has taken since, is left alone.
static void Remove_Stale_Parts(const std::string& folder, const std::string& base)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const std::string prefix = "." + base + ".part-";
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() == prefix.size()) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(digits));
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) unlink((folder + name).c_str());
    }
    closedir(dir);
}

Video_Encoder* Open_Video(const std::string& path, int width, int height, int fps, std::string& error,
                          bool overwrite)
{
    av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are not for the console
    const int kind = Video_Kind(path);
    if (kind == VIDEO_NONE) {
        error = path + ": a video's name ends in .mp4, .webm or .mkv";
        return nullptr;
    }
    const char* muxer = kind == VIDEO_MP4 ? "mp4" : kind == VIDEO_WEBM ? "webm" : "matroska";
    const char* encoder_name = kind == VIDEO_WEBM ? "libvpx-vp9" : "libx264";
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoder_name);
    if (encoder == nullptr) {
        error = std::string("this FFmpeg has no ") + encoder_name + " encoder for " + path +
                " (Debian's libavcodec59 has it)";
        return nullptr;
    }
    if (!overwrite && access(path.c_str(), F_OK) == 0) {
        error = path + " exists: it is not replaced (--overwrite replaces it)";
        return nullptr;
    }
    Video_Encoder* video = new Video_Encoder;
    video->path = path;
    video->overwrite = overwrite;
    video->width = width;
    video->height = height;
    // Beside the target, so that the rename stays on one file system.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    Remove_Stale_Parts(folder, base);
    const std::string temporary = folder + "." + base + ".part-" + std::to_string(getpid());
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot write in " + (folder.empty() ? std::string("the working folder") : folder) + ": " +
                std::strerror(errno);
        delete video;
        return nullptr;
    }
    close(fd);
    video->temporary = temporary;

    int result = avformat_alloc_output_context2(&video->format, nullptr, muxer, temporary.c_str());
    if (result < 0 || video->format == nullptr) {
        error = std::string("FFmpeg has no ") + muxer + " writer: " + Av_Text(result);
        Free_Encoder(video);
        return nullptr;
    }
    video->stream = avformat_new_stream(video->format, nullptr);
    video->codec = avcodec_alloc_context3(encoder);
    video->frame = av_frame_alloc();
    video->packet = av_packet_alloc();
    if (video->stream == nullptr || video->codec == nullptr || video->frame == nullptr || video->packet == nullptr) {
        error = "out of memory";
        Free_Encoder(video);
        return nullptr;
    }
    AVCodecContext* c = video->codec;
    c->width = width;
    c->height = height;
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->time_base = AVRational{1, fps};
    c->framerate = AVRational{fps, 1};
    c->gop_size = 2 * fps;
    // swscale's RGB to YUV uses BT.601 coefficients in the limited range:
    // say so, so that players convert back with the same.
    c->colorspace = AVCOL_SPC_SMPTE170M;
    c->color_primaries = AVCOL_PRI_SMPTE170M;
    c->color_trc = AVCOL_TRC_SMPTE170M;
    c->color_range = AVCOL_RANGE_MPEG;
    if (video->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The encoders' threads, and so the bitstream, are the same on every
    // machine: left to themselves they follow the cores, and another count
    // gives other bytes (and other decoded frames). Bit-exact: no random
    // segment identifier (Matroska, WebM) and no library versions written.
    c->thread_count = VIDEO_THREADS;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    video->format->flags |= AVFMT_FLAG_BITEXACT;
    if (kind == VIDEO_WEBM) {
        av_opt_set(c->priv_data, "deadline", "realtime", 0);
        av_opt_set_int(c->priv_data, "cpu-used", 8, 0);
        av_opt_set_int(c->priv_data, "crf", 32, 0);
        c->bit_rate = 0;
    } else {
        // Fast enough to keep up with the renderer on two cores; a star field
        // needs the quality.
        av_opt_set(c->priv_data, "preset", "superfast", 0);
        av_opt_set(c->priv_data, "crf", "20", 0);
    }
    result = avcodec_open2(c, encoder, nullptr);
    if (result < 0) {
        error = std::string("cannot start the ") + encoder_name + " encoder: " + Av_Text(result);
        Free_Encoder(video);
        return nullptr;
    }
    avcodec_parameters_from_context(video->stream->codecpar, c);
    video->stream->time_base = c->time_base;
    video->stream->avg_frame_rate = c->framerate;

    video->frame->format = c->pix_fmt;
    video->frame->width = width;
    video->frame->height = height;
    result = av_frame_get_buffer(video->frame, 0);
    video->scale = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                                  nullptr, nullptr, nullptr);
    if (result < 0 || video->scale == nullptr) {
        error = "out of memory";
        Free_Encoder(video);
        return nullptr;
    }
    result = avio_open(&video->format->pb, temporary.c_str(), AVIO_FLAG_WRITE);
    if (result >= 0) result = avformat_write_header(video->format, nullptr);
    if (result < 0) {
        error = "cannot write " + path + ": " + Av_Text(result);
        Free_Encoder(video);
        return nullptr;
    }
    video->header_written = true;
    return video;
}

static int Encode_Now(Video_Encoder* video, const unsigned char* rgb, std::string& error)
{
    int result = av_frame_make_writable(video->frame);
    if (result < 0) {
        error = "out of memory";
        return -1;
    }
    // GL's rows run bottom up: start at the last row, step back.
    const int stride = -3 * video->width;
    const uint8_t* source = rgb + static_cast<size_t>(video->height - 1) * 3 * video->width;
    sws_scale(video->scale, &source, &stride, 0, video->height, video->frame->data, video->frame->linesize);
    video->frame->pts = video->frames;
    video->frames = video->frames + 1;
    return Drain(video, video->frame, error);
}

static void Work(Video_Encoder* video)
{
    std::unique_lock<std::mutex> hold(video->lock);
    for (;;) {
        video->changed.wait(hold, [video] { return video->has_frame || video->stopping; });
        if (!video->has_frame) return;
        hold.unlock();
        std::string error;
        const int status = video->worker_status == 0 ? Encode_Now(video, video->rgb.data(), error) : 0;
        hold.lock();
        if (status != 0) {
            video->worker_status = status;
            video->worker_error = error;
        }
        video->has_frame = false;
        video->changed.notify_all();
    }
}

// Waits until the frame handed over is encoded; its status.
static int Wait_For_Worker(Video_Encoder* video, std::string& error)
{
    std::unique_lock<std::mutex> hold(video->lock);
    video->changed.wait(hold, [video] { return !video->has_frame; });
    if (video->worker_status != 0) error = video->worker_error;
    return video->worker_status;
}

int Encode_Video_Frame(Video_Encoder* video, const unsigned char* rgb, std::string& error)
{
    if (Wait_For_Worker(video, error) != 0) return -1;
    if (!video->worker.joinable()) video->worker = std::thread(Work, video);
    {
        std::unique_lock<std::mutex> hold(video->lock);
        video->rgb.assign(rgb, rgb + static_cast<size_t>(video->width) * video->height * 3);
        video->has_frame = true;
    }
    video->changed.notify_all();
    return 0;
}

int Close_Video(Video_Encoder* video, bool keep, std::string& error)
{
    int status = video->worker.joinable() ? Wait_For_Worker(video, error) : 0;
    Stop_Worker(video);
    if (keep && status == 0) {
        status = Drain(video, nullptr, error);
        if (status == 0) {
            const int result = av_write_trailer(video->format);
            if (result < 0 || video->format->pb->error < 0) {
                error = "cannot write " + video->path + ": " + Av_Text(result < 0 ? result : video->format->pb->error);
                status = -1;
            }
        }
        if (status == 0) {
            const int result = avio_closep(&video->format->pb);
            if (result < 0) {
                error = "cannot write " + video->path + ": " + Av_Text(result);
                status = -1;
            }
        }
        if (status == 0 && (video->overwrite ? std::rename(video->temporary.c_str(), video->path.c_str())
                                             : Rename_No_Replace(video->temporary.c_str(), video->path.c_str())) != 0) {
            error = "cannot write " + video->path + ": " + std::strerror(errno);
            status = -1;
        }
    }
    Free_Encoder(video);
    return status;
}
