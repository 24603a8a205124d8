// The frame advance: one displayed frame moves the Current_State forward by
// steps_per_frame integration steps and records the state from before the
// frame as the next row of the Trajectory_History. A frame may also be
// advanced in parts, a bounded number of steps at a time, so that a viewer
// with an enormous steps_per_frame stays responsive; the steps, and so the
// bits, are those of the whole frame.
//
// The history is one anonymous mapping of 800 MB, made once: the kernel
// hands out zero pages only where rows are written, so it costs memory only
// for what is recorded. Its rows are packed state_length doubles apart, so a
// small system touches little of it.
#include <sys/mman.h>

#include "core.h"
#include "core_internal.h"

double step_size = 0.0;
int steps_per_frame = 0;
double* Current_State = nullptr;
double* Next_State = nullptr;
int history_rows = 0;
int history_stride = 0;
long long history_generation = 0;
long long frames_since_start = 0;

// The frame being advanced in parts: steps made so far into Work_State, or
// -1 when none is in progress.
static long long part_steps_done = -1;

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
    history_generation = history_generation + 1;
    frames_since_start = 0;
    part_steps_done = -1;
}

void Cancel_Frame_Part() { part_steps_done = -1; }

long long Frame_Part_Steps_Done() { return part_steps_done > 0 ? part_steps_done : 0; }

bool Frame_Part_In_Progress() { return part_steps_done >= 0; }

double* Create_State_Vector(int length)
{
    return static_cast<double*>(Core_Allocate(length < 1 ? 1 : length, sizeof(double)));
}

void Free_State_Vector(double* state) { Core_Free(state); }

// The frame is in Next_State: record the state before it, then make the
// result the Current_State of the next frame.
static void Finish_Frame()
{
    frames_since_start = frames_since_start + 1;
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

void Advance_Frame()
{
    if (!Model_Ready() || Current_State == nullptr || Next_State == nullptr) return;
    part_steps_done = -1;  // the work state is about to be overwritten
    Integrator_Advance(Current_State, steps_per_frame, step_size, Next_State);
    Finish_Frame();
}

int Advance_Frame_Part(long long max_steps)
{
    if (!Model_Ready() || Current_State == nullptr || Next_State == nullptr) return -1;
    if (part_steps_done < 0) {
        for (int k = 0; k < integrator_length; ++k) Work_State[k] = Current_State[k];
        part_steps_done = 0;
    }
    const long long remaining = steps_per_frame > part_steps_done ? steps_per_frame - part_steps_done : 0;
    const long long steps = max_steps < remaining ? (max_steps > 0 ? max_steps : 0) : remaining;
    for (long long s = 0; s < steps; ++s) Integrator_Step(Work_State, step_size);
    part_steps_done = part_steps_done + steps;
    if (part_steps_done < steps_per_frame) return 0;
    for (int k = 0; k < integrator_length; ++k) Next_State[k] = Work_State[k];
    part_steps_done = -1;
    Finish_Frame();
    return 1;
}
