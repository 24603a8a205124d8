// The drawing benchmarks' shared start: the window, the 99-body system and
// Google Benchmark's own start and end, each written once.
#include "bench_window.h"

#include <GL/freeglut.h>
#include <benchmark/benchmark.h>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

void Open_Bench_Window(int& argc, char** argv, const char* title)
{
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(1200, 700);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(title);
    Init_Scene();
    On_Reshape(1200, 700);
}

int Load_Planets99()
{
    System& sys = Shown_System();
    if (Read_Config(sys, "bench/planets99.txt", sys.Element_Table).code != 0 || Build_States(sys) == 0) return 1;
    for (int f = 0; f < 300; ++f) Advance_Frame(sys);
    return 0;
}

int Run_Benchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
