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
    if (Read_Config("bench/planets99.txt", Element_Table) != 0 || Build_States() == 0) return 1;
    for (int f = 0; f < 300; ++f) Advance_Frame();
    return 0;
}

int Run_Benchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
