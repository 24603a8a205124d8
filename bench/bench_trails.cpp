// Frame cost of the viewer with trails of 0 to 800,000 points (8 bodies), draw
// and swap, no simulation: the literal draw (one glVertex3f per point from
// history rows HISTORY_ROW_CAPACITY doubles wide, as the table is defined);
// point by point from the compact history; and the viewer's own draw, vertex
// arrays read from the compact history, first with glibc's default allocator
// and then with the allocator tuned as the viewer tunes it.
// Run it in the repository folder (for images/) under an X server, e.g.
//   xvfb-run -a -s "-screen 0 1400x900x24" build/bench/bench_trails
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cmath>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"
#include "bench_window.h"

namespace {

const int Trail_Bodies = 8;

// Records 100,000 frames of 8 bodies on circles of radius 0.4 .. 1.8.
void Fill_History()
{
    System& sys = Shown_System();
    std::vector<double> masses(Trail_Bodies + 1, 0.0);
    masses[0] = 1.0;
    Setup_Bodies(sys, Trail_Bodies, masses.data());
    for (int j = 1; j <= Trail_Bodies; ++j) sys.Radius_Table[j] = 0.03;
    Build_States(sys);
    sys.step_size = 0.0;
    sys.steps_per_frame = 0;
    for (int r = 0; r < HISTORY_ROWS; ++r) {
        for (int j = 1; j <= Trail_Bodies; ++j) {
            const double radius = 0.2 + 0.2 * j, phase = 1e-4 * r * (10 - j) + j;
            sys.Current_State[Position_Index(j, 0)] = radius * std::cos(phase);
            sys.Current_State[Position_Index(j, 1)] = radius * std::sin(phase);
            sys.Current_State[Position_Index(j, 2)] = 0.02 * std::sin(3 * phase);
        }
        Advance_Frame(sys);
    }
}

// The same rows, HISTORY_ROW_CAPACITY doubles apart.
double* literal_history = nullptr;

void Fill_Literal_History()
{
    System& sys = Shown_System();
    const size_t doubles = static_cast<size_t>(HISTORY_ROWS) * HISTORY_ROW_CAPACITY;
    void* block = mmap(nullptr, sizeof(double) * doubles, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return;
    literal_history = static_cast<double*>(block);
    for (int r = 0; r < sys.history_rows; ++r)
        for (int i = 0; i < sys.state_length; ++i)
            literal_history[static_cast<size_t>(r) * HISTORY_ROW_CAPACITY + i] = History_Row(sys, r)[i];
}

// The scene as Draw_Bodies draws it, with the literal trails.
void Literal(benchmark::State& s)
{
    System& sys = Shown_System();
    if (literal_history == nullptr) Fill_Literal_History();  // a page per row: made only when used
    if (literal_history == nullptr) {
        s.SkipWithError("no memory for the literal history");
        return;
    }
    const int points = static_cast<int>(s.range(0));
    const bool saved_trails = viewer.trails_on;
    const int saved = sys.history_rows;
    viewer.trails_on = false;
    sys.history_rows = points / Trail_Bodies + 1;
    for (auto _ : s) {
        Begin_Frame();
        Draw_Bodies();
        if (points > 0) {
            glDisable(GL_LIGHTING);
            glEnable(GL_DEPTH_TEST);
            Draw_Trails_Immediate(literal_history, HISTORY_ROW_CAPACITY);
            glDisable(GL_DEPTH_TEST);
        }
        glutSwapBuffers();
        glFinish();
    }
    sys.history_rows = saved;
    viewer.trails_on = saved_trails;
    s.counters["points"] = points;
}

void Frame(benchmark::State& s, bool immediate, bool tuned)
{
    System& sys = Shown_System();
    const int points = static_cast<int>(s.range(0));
    if (tuned) Tune_Allocator();
    trails_immediate = immediate;
    viewer.trails_on = points > 0;
    const int saved = sys.history_rows;
    sys.history_rows = points / Trail_Bodies + 1;  // rows 1.. are drawn
    Begin_Frame();
    Draw_Bodies();
    glutSwapBuffers();
    glFinish();  // untimed
    for (auto _ : s) {
        Begin_Frame();
        Draw_Bodies();
        glutSwapBuffers();
        glFinish();
    }
    sys.history_rows = saved;
    s.counters["points"] = points;
}

void Immediate(benchmark::State& s) { Frame(s, true, false); }
void Arrays_Default_Allocator(benchmark::State& s) { Frame(s, false, false); }
void Arrays(benchmark::State& s) { Frame(s, false, true); }

// The straightforward draws first, while the allocator is still the default.
BENCHMARK(Literal)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Immediate)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Arrays_Default_Allocator)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();
// Tunes the allocator for the rest of the process.
BENCHMARK(Arrays)->Arg(0)->Arg(10000)->Arg(100000)->Arg(800000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    Open_Bench_Window(argc, argv, "bench_trails");
    Fill_History();
    return Run_Benchmarks(argc, argv);
}
