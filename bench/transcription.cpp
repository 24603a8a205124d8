// orrery-transcription: the baseline that orrery-batch is timed against, a
// straightforward transcription of the same run. It reads the Work File and
// builds the Initial_State with the program's own reader, then advances the
// frames with the plain evaluation of the model (tests/reference_nbody.h),
// the integrator as eight drifts and seven kicks in separate passes, and a
// full-width history row (1000 doubles) written per frame, and prints the
// last frame's line as orrery-batch prints it, so the two can be compared.
// Built a second time with COMPACT_ROWS (orrery-transcription-compact), its
// history rows are state_length doubles apart, as a system records them
// (orrery-batch's records none: it reads none).
//   orrery-transcription WORK_FILE FRAMES
#include <sys/mman.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "scenario/scenario.h"
#include "tests/reference_nbody.h"

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long long frames = argc == 3 ? std::strtoll(argv[2], &end, 10) : -1;
    if (argc != 3 || *end != '\0' || frames < 0) {
        std::fprintf(stderr, "usage: orrery-transcription WORK_FILE FRAMES\n");
        return 2;
    }
    // The run keeps its own history below: the system records none.
    const System_Ptr held(Create_System(0));
    if (held == nullptr) return 1;
    System& system = *held;
    const int result = Read_Config(system, argv[1], system.Element_Table).code;
    if (result != 0) {
        std::fprintf(stderr, "Read_Config error %d (%s)\n", result, argv[1]);
        return 1;
    }
    if (Build_States(system) == 0) return 1;
    const int state_length = system.state_length;
    double* const Current_State = system.Current_State;
    double* const Next_State = system.Next_State;

#ifdef COMPACT_ROWS
    const size_t row_width = static_cast<size_t>(state_length);
#else
    const size_t row_width = HISTORY_ROW_CAPACITY;
#endif
    const size_t history_doubles = static_cast<size_t>(HISTORY_ROWS) * HISTORY_ROW_CAPACITY;
    void* block = mmap(nullptr, sizeof(double) * history_doubles, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return 1;
    double* history = static_cast<double*>(block);
    double* work = Create_State_Vector(state_length);
    double* derivative = Create_State_Vector(state_length);
    int rows = 0;

    const auto start = std::chrono::steady_clock::now();
    for (long long r = 1; r <= frames; ++r) {
        for (int k = 0; k < state_length; ++k) work[k] = Current_State[k];
        for (int s = 0; s < system.steps_per_frame; ++s) Reference_Step(system, work, system.step_size, derivative);
        for (int k = 0; k < state_length; ++k) Next_State[k] = work[k];
        if (rows < HISTORY_ROWS) {
            double* row = history + static_cast<size_t>(rows) * row_width;
            for (int i = 0; i < state_length; ++i) row[i] = Current_State[i];
            rows = rows + 1;
        }
        for (int i = 0; i < state_length; ++i) Current_State[i] = Next_State[i];
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::printf("%lld", frames);
    for (int i = 0; i < state_length; ++i) std::printf(" %.17g", Current_State[i]);
    std::printf("\n");
    std::fprintf(stderr, "orrery-transcription: %lld frames, %.3f s\n", frames, wall);
    Free_State_Vector(work);
    Free_State_Vector(derivative);
    munmap(block, sizeof(double) * history_doubles);
    return 0;
}
