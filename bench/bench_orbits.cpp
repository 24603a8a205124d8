// What the osculating orbits (g) cost a displayed frame: 99 bodies
// (bench/planets99.txt, 300 frames recorded), the frame drawn and swapped
// with trails and without the orbits, then with them; the sky alone and
// the orbits alone over it; and the conics computed, without GL. The budget is 2 ms a frame for the orbits. Run it in
// the repository folder under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/bench_orbits
//       --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"
#include "bench_window.h"

namespace {

void Frame(benchmark::State& s, bool orbits)
{
    viewer.orbits_shown = orbits;
    for (auto _ : s) {
        Begin_Frame();
        Draw_Bodies();
        glutSwapBuffers();
        glFinish();
    }
    viewer.orbits_shown = false;
}

void Orbits_Off(benchmark::State& s) { Frame(s, false); }
void Orbits_On(benchmark::State& s) { Frame(s, true); }

// The orbits alone over the sky, against the sky alone: the difference is
// what the orbits cost, with less of the spheres' noise around it.
void Alone(benchmark::State& s, bool orbits)
{
    viewer.orbits_shown = orbits;
    for (auto _ : s) {
        Begin_Frame();
        glDisable(GL_LIGHTING);
        Draw_Orbits();
        glDisable(GL_DEPTH_TEST);
        glutSwapBuffers();
        glFinish();
    }
    viewer.orbits_shown = false;
}

void Sky_Alone(benchmark::State& s) { Alone(s, false); }
void Orbits_Alone(benchmark::State& s) { Alone(s, true); }

void Conics_Computed(benchmark::State& s)
{
    static double points[128][3];
    const System& system = Shown_System();
    for (auto _ : s) {
        for (int j = 1; j <= system.Bodies; ++j) {
            bool closed;
            benchmark::DoNotOptimize(Osculating_Orbit(system, system.Current_State, j, 128, points, closed));
        }
        benchmark::ClobberMemory();
    }
}

BENCHMARK(Orbits_Off)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Orbits_On)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Sky_Alone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Orbits_Alone)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Conics_Computed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    Open_Bench_Window(argc, argv, "bench_orbits");
    Tune_Allocator();
    if (Load_Planets99() != 0) return 1;
    return Run_Benchmarks(argc, argv);
}
