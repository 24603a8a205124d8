// Frame cost of the viewer with trails of 0 to 800,000 points (8 bodies),
// drawn point by point from the history with glibc's default allocator (the
// straightforward draw) and from the compact per-body copy as vertex arrays
// with the allocator tuned for software GL. Draw and swap, no simulation.
// Run it in the repository folder (for images/) under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/bench_trails
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

const int Trail_Bodies = 8;

// Records 100,000 frames of 8 bodies on circles of radius 0.4 .. 1.8.
void Fill_History()
{
    std::vector<double> masses(Trail_Bodies + 1, 0.0);
    masses[0] = 1.0;
    Setup_Bodies(Trail_Bodies, masses.data());
    for (int j = 1; j <= Trail_Bodies; ++j) Radius_Table[j] = 0.03;
    Build_States();
    step_size = 0.0;
    steps_per_frame = 0;
    for (int r = 0; r < HISTORY_ROWS; ++r) {
        for (int j = 1; j <= Trail_Bodies; ++j) {
            const double radius = 0.2 + 0.2 * j, phase = 1e-4 * r * (10 - j) + j;
            Current_State[Position_Index(j, 0)] = radius * std::cos(phase);
            Current_State[Position_Index(j, 1)] = radius * std::sin(phase);
            Current_State[Position_Index(j, 2)] = 0.02 * std::sin(3 * phase);
        }
        Advance_Frame();
    }
}

void Frame(benchmark::State& s, bool immediate)
{
    const int points = static_cast<int>(s.range(0));
    if (!immediate) Tune_Allocator();
    trails_immediate = immediate;
    trails_on = points > 0;
    const int saved = history_rows;
    history_rows = points / Trail_Bodies + 1;  // rows 1.. are drawn
    Begin_Frame();
    Draw_Bodies();
    glutSwapBuffers();
    glFinish();  // untimed: the copy catches up with these rows
    for (auto _ : s) {
        Begin_Frame();
        Draw_Bodies();
        glutSwapBuffers();
        glFinish();
    }
    history_rows = saved;
    s.counters["points"] = points;
}

void Immediate(benchmark::State& s) { Frame(s, true); }
void Arrays(benchmark::State& s) { Frame(s, false); }

// The straightforward draw first, while the allocator is still the default.
BENCHMARK(Immediate)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Arrays)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1200, 700);
    glutInitWindowPosition(100, 100);
    glutCreateWindow("bench_trails");
    Init_Scene();
    On_Reshape(1200, 700);
    Fill_History();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
