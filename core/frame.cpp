// The frame advance: one displayed frame moves the Current_State forward by
// steps_per_frame integration steps and records the state from before the
// frame as the next row of the Trajectory_History.
//
// The history is one anonymous mapping of 800 MB, made once: the kernel
// hands out zero pages only where rows are written, so it costs memory only
// for what is recorded. Its rows are packed state_length doubles apart, so a
// small system touches little of it.
#include <sys/mman.h>

#include "core.h"

double step_size = 0.0;
int steps_per_frame = 0;
double* Current_State = nullptr;
double* Next_State = nullptr;
int history_rows = 0;
int history_stride = 0;

static double* trajectory_storage = nullptr;

static bool History_Available()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        const size_t bytes = sizeof(double) * static_cast<size_t>(HISTORY_ROWS) * HISTORY_ROW_CAPACITY;
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block != MAP_FAILED) trajectory_storage = static_cast<double*>(block);
    }
    return trajectory_storage != nullptr;
}

double* History_Row(int r) { return trajectory_storage + static_cast<size_t>(r) * history_stride; }

void Reset_History()
{
    History_Available();
    history_rows = 0;
    history_stride = state_length;
}

double* Create_State_Vector(int length)
{
    return static_cast<double*>(Core_Allocate(length < 1 ? 1 : length, sizeof(double)));
}

void Free_State_Vector(double* state) { Core_Free(state); }

void Advance_Frame()
{
    if (!Model_Ready() || Current_State == nullptr || Next_State == nullptr) return;
    Integrator_Advance(Current_State, steps_per_frame, step_size, Next_State);
    if (history_rows < HISTORY_ROWS && history_stride == state_length && History_Available()) {
        double* row = History_Row(history_rows);
        for (int i = 0; i < state_length; ++i) {
            row[i] = Current_State[i];
            Current_State[i] = Next_State[i];
        }
        history_rows = history_rows + 1;
    } else {
        for (int i = 0; i < state_length; ++i) Current_State[i] = Next_State[i];
    }
}
