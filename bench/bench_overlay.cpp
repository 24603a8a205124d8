// What the on-screen text costs a displayed frame: 99 bodies with their
// trails (bench/planets99.txt, 300 frames recorded), drawn and swapped with
// no text, with the state and a name beside every body (t), and with the
// help (h). Run it in the repository folder under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/bench_overlay
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"
#include "bench_window.h"

namespace {

void Frame(benchmark::State& s, bool text, bool help)
{
    viewer.text_shown = text;
    viewer.help_shown = help;
    Prepare_Overlay();
    for (auto _ : s) {
        Begin_Frame();
        Draw_Bodies();
        Draw_Overlay();
        glutSwapBuffers();
        glFinish();
    }
    viewer.text_shown = viewer.help_shown = false;
}

void No_Text(benchmark::State& s) { Frame(s, false, false); }
void State_And_Names(benchmark::State& s) { Frame(s, true, false); }
void Help(benchmark::State& s) { Frame(s, false, true); }

BENCHMARK(No_Text)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(State_And_Names)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Help)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Open_Bench_Window(argc, argv, "bench_overlay");
    Tune_Allocator();
    if (Load_Planets99() != 0) return 1;
    return Run_Benchmarks(argc, argv);
}
