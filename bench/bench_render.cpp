// What rendering offscreen costs a displayed frame: the Sun's system at
// 1200 x 700 on Mesa's llvmpipe through EGL (no X server), read back, and
// encoded into H.264 as orrery --render writes an .mp4; with the parts
// apart (drawing and reading back alone; encoding a frame alone). Run in the
// repository folder:
//   build/bench/bench_render --benchmark_repetitions=5
// items_per_second is frames a second.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

const int Width = 1200, Height = 700;

std::string Scratch_Video() { return "/tmp/orrery-bench-" + std::to_string(getpid()) + ".mp4"; }

// An encoder into the scratch video, or nullptr with the run skipped.
Video_Encoder* Open_Scratch_Video(benchmark::State& s)
{
    std::string error;
    Video_Encoder* video = Open_Video(Scratch_Video(), Width, Height, 30, error);
    if (video == nullptr) s.SkipWithError(error.c_str());
    return video;
}

// The encoder's delayed frames written (they are part of the cost), the
// scratch video removed.
void Close_Scratch_Video(Video_Encoder* video)
{
    std::string error;
    Close_Video(video, true, error);
    unlink(Scratch_Video().c_str());
}

// Every run starts the system again, so that all see the same frames.
bool Start_Sun(benchmark::State& s)
{
    System& sys = Shown_System();
    if (Read_Config(sys, "Sun.txt", sys.Element_Table).code != 0 || Build_States(sys) == 0) {
        s.SkipWithError("Sun.txt not found: run in the repository folder");
        return false;
    }
    viewer = Viewer_Switches();
    return true;
}

void Render_Into_H264(benchmark::State& s)
{
    if (!Start_Sun(s)) return;
    Video_Encoder* video = Open_Scratch_Video(s);
    if (video == nullptr) return;
    std::vector<unsigned char> rgb;
    std::string error;
    for (auto _ : s) {
        Render_Frame(rgb);
        if (Encode_Video_Frame(video, rgb.data(), error) != 0) s.SkipWithError(error.c_str());
    }
    Close_Scratch_Video(video);
    s.SetItemsProcessed(s.iterations());
}

void Render_Only(benchmark::State& s)
{
    if (!Start_Sun(s)) return;
    std::vector<unsigned char> rgb;
    for (auto _ : s) Render_Frame(rgb);
    s.SetItemsProcessed(s.iterations());
}

void Encode_Only(benchmark::State& s)
{
    if (!Start_Sun(s)) return;
    std::vector<unsigned char> rgb;
    for (int f = 0; f < 30; ++f) Render_Frame(rgb);
    Video_Encoder* video = Open_Scratch_Video(s);
    if (video == nullptr) return;
    std::string error;
    for (auto _ : s)
        if (Encode_Video_Frame(video, rgb.data(), error) != 0) s.SkipWithError(error.c_str());
    Close_Scratch_Video(video);
    s.SetItemsProcessed(s.iterations());
}

BENCHMARK(Render_Into_H264)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(Render_Only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(Encode_Only)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv)
{
    std::string error;
    if (!Open_Offscreen(Width, Height, error)) {
        std::fprintf(stderr, "bench_render: %s\n", error.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Close_Offscreen();
    return 0;
}
