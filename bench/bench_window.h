// The window the drawing benchmarks draw into: 1200 x 700 at (100, 100),
// double-buffered with a depth buffer, the viewer's scene set up and sized
// in it as the viewer does. They run in the repository folder (for images/
// and bench/planets99.txt) under an X server.
#ifndef ORRERY_BENCH_WINDOW_H
#define ORRERY_BENCH_WINDOW_H

// glutInit takes its own options out of argc and argv.
void Open_Bench_Window(int& argc, char** argv, const char* title);

// bench/planets99.txt loaded and its first 300 frames recorded: 99 bodies
// with trails. Returns 0, or 1 when it cannot be loaded.
int Load_Planets99();

// The benchmarks chosen by the remaining options run; returns 0.
int Run_Benchmarks(int argc, char** argv);

#endif
