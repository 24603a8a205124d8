// The frame advance: one displayed frame moves the Current_State forward by
// steps_per_frame integration steps and records the state from before the
// frame as the next row of the Trajectory_History. A frame may also be
// advanced in parts, a bounded number of steps at a time, so that a viewer
// with an enormous steps_per_frame stays responsive; the steps, and so the
// bits, are those of the whole frame. While the chaos indicators run, their
// deviation goes through the same steps beside the state (Work_Variation
// with Work_State) and becomes the Variation when the frame is finished.
// The steps are those of the system's integrator (Yoshida-6 with the fixed
// step, or the adaptive steps), reached through one function that chooses
// by its kind (Integrate_Frame_Part).
//
// A system's history is one anonymous mapping, made when its first row is
// written, of history_capacity rows of history_stride doubles: the kernel
// hands out zero pages only where rows are written, so it costs memory only
// for what is recorded, and a system that records nothing costs nothing.
// Rows are packed state_length doubles apart, so a small system touches
// little of it.
#include <sys/mman.h>

#include <climits>
#include <cmath>

#include "core.h"
#include "core_internal.h"

// The mapping for the rows of the current stride, made (or made again, when
// a reset widened the rows beyond it) on the first write; false when there
// is none, and then nothing more is recorded.
static bool History_Available(System& s)
{
    const size_t needed = static_cast<size_t>(s.history_capacity) * static_cast<size_t>(s.history_stride);
    if (s.trajectory_storage != nullptr && s.trajectory_doubles >= needed) return true;
    if (s.trajectory_refused || needed == 0) return false;
    if (s.trajectory_storage != nullptr) munmap(s.trajectory_storage, sizeof(double) * s.trajectory_doubles);
    s.trajectory_storage = nullptr;
    s.trajectory_doubles = 0;
    void* block = mmap(nullptr, sizeof(double) * needed, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        s.trajectory_refused = true;
        return false;
    }
    s.trajectory_storage = static_cast<double*>(block);
    s.trajectory_doubles = needed;
    return true;
}

double* History_Row(const System& s, int r)
{
    return s.trajectory_storage + static_cast<size_t>(r) * static_cast<size_t>(s.history_stride);
}

void Reset_History(System& s)
{
    s.history_rows = 0;
    s.history_stride = s.state_length;
    s.history_generation = s.history_generation + 1;
    s.frames_since_start = 0;
    s.part_steps_done = -1;
    // A new recording starts from a state of its own: what the adaptive
    // steps carried belonged to the one before.
    Adaptive_Forget(s, s.Adaptive_Memory, false);
}

void Cancel_Frame_Part(System& s) { s.part_steps_done = -1; }

long long Frame_Part_Steps_Done(const System& s) { return s.part_steps_done > 0 ? s.part_steps_done : 0; }

bool Frame_Part_In_Progress(const System& s) { return s.part_steps_done >= 0; }

double* Create_State_Vector(int length)
{
    return static_cast<double*>(Core_Allocate(length < 1 ? 1 : length, sizeof(double)));
}

void Free_State_Vector(double* state) { Core_Free(state); }

static bool History_Has_Room(System& s) { return s.history_rows < s.history_capacity && History_Available(s); }

int Record_History_Row(System& s, const double* state)
{
    if (!History_Has_Room(s)) return 0;
    double* row = History_Row(s, s.history_rows);
    for (int i = 0; i < s.history_stride; ++i) row[i] = state[i];
    s.history_rows = s.history_rows + 1;
    return 1;
}

// The frame is in Next_State: record the state before it, then make the
// result the Current_State of the next frame.
static void Finish_Frame(System& s)
{
    s.frames_since_start = s.frames_since_start + 1;
    const int length = s.state_length;
    double* current = s.Current_State;
    const double* next = s.Next_State;
    if (s.history_stride == length && History_Has_Room(s)) {
        double* row = History_Row(s, s.history_rows);
        for (int i = 0; i < length; ++i) {
            row[i] = current[i];
            current[i] = next[i];
        }
        s.history_rows = s.history_rows + 1;
    } else {
        for (int i = 0; i < length; ++i) current[i] = next[i];
    }
}

// ---- The integrators' share of a frame ------------------------------------------
// A frame is made in the work state (Work_State, and Work_Variation while
// the chaos indicators run) by the system's integrator: begun from the last
// whole frame, advanced by at most so many steps at a time, and once it has
// reached its end handed back in Next_State (and the Variation). The frame
// advance reaches the integrators only through Integrate_Frame_Part, the
// one place that chooses by the system's kind; each integrator's part is a
// function of its own, so that another is added beside them, with a case
// there, without touching the others.

// Yoshida-6: steps_per_frame steps of step_size, those made so far counted
// in part_steps_done.
static bool Fixed_Frame_Part(System& s, bool begin, long long max_steps, long long& made)
{
    const int variation_length = s.Variation != nullptr ? Variation_Length(s) : 0;
    if (begin) {
        for (int k = 0; k < s.integrator_length; ++k) s.Work_State[k] = s.Current_State[k];
        for (int k = 0; k < variation_length; ++k) s.Work_Variation[k] = s.Variation[k];
    }
    const long long remaining = s.steps_per_frame > s.part_steps_done ? s.steps_per_frame - s.part_steps_done : 0;
    const long long steps = max_steps < remaining ? max_steps : remaining;
    if (s.Variation != nullptr) Integrator_Steps_Variational(s, s.Work_State, s.Work_Variation, steps, s.step_size);
    else Integrator_Steps(s, s.Work_State, steps, s.step_size);
    made = steps;
    if (s.part_steps_done + steps < s.steps_per_frame) return false;
    for (int k = 0; k < s.integrator_length; ++k) s.Next_State[k] = s.Work_State[k];
    for (int k = 0; k < variation_length; ++k) s.Variation[k] = s.Work_Variation[k];
    return true;
}

// The adaptive steps (core/adaptive.cpp): as many as the motion needs to
// reach the time the fixed steps' frame ends at, with what they carry from
// step to step (Adaptive_Memory, Work_Adaptive_Memory in the frame).
static bool Adaptive_Frame_Part(System& s, bool begin, long long max_steps, long long& made)
{
    if (begin) {
        for (int k = 0; k < s.integrator_length; ++k) s.Work_State[k] = s.Current_State[k];
        if (s.Variation != nullptr)
            for (int k = 0; k < Variation_Length(s); ++k) s.Work_Variation[k] = s.Variation[k];
        const int memory_length = Adaptive_Memory_Length(s.integrator_length);
        for (int k = 0; k < memory_length; ++k) s.Work_Adaptive_Memory[k] = s.Adaptive_Memory[k];
        s.frame_end = Frame_End_Time(s, s.Current_State[0]);
    }
    made = Adaptive_Advance(s, s.Work_State, s.Variation != nullptr ? s.Work_Variation : nullptr,
                            s.Work_Adaptive_Memory, s.frame_end, max_steps);
    // An end that is not finite is reached by the one step Adaptive_Advance
    // makes towards it.
    if (s.Work_State[0] != s.frame_end && std::isfinite(s.frame_end)) return false;
    for (int k = 0; k < s.integrator_length; ++k) s.Next_State[k] = s.Work_State[k];
    if (s.Variation != nullptr)
        for (int k = 0; k < Variation_Length(s); ++k) s.Variation[k] = s.Work_Variation[k];
    const int memory_length = Adaptive_Memory_Length(s.integrator_length);
    for (int k = 0; k < memory_length; ++k) s.Adaptive_Memory[k] = s.Work_Adaptive_Memory[k];
    return true;
}

// At most max_steps (0 or more) steps of the frame in progress, begun from
// the last whole frame when `begin`, by the system's integrator; `made`
// gets the steps made. True once the frame has reached its end, its state
// then in Next_State. The steps made so far are part_steps_done, which the
// caller keeps.
static bool Integrate_Frame_Part(System& s, bool begin, long long max_steps, long long& made)
{
    switch (s.integrator) {
    case INTEGRATOR_ADAPTIVE: return Adaptive_Frame_Part(s, begin, max_steps, made);
    default: return Fixed_Frame_Part(s, begin, max_steps, made);  // INTEGRATOR_YOSHIDA6
    }
}

void Advance_Frame(System& s)
{
    if (!Model_Ready(s) || s.Current_State == nullptr || s.Next_State == nullptr) return;
    // A frame in progress is abandoned: the work state is about to be
    // overwritten by a whole frame made at once.
    s.part_steps_done = 0;
    long long made = 0;
    Integrate_Frame_Part(s, true, LLONG_MAX, made);
    s.part_steps_done = -1;
    Finish_Frame(s);
}

int Advance_Frame_Part(System& s, long long max_steps)
{
    if (!Model_Ready(s) || s.Current_State == nullptr || s.Next_State == nullptr) return -1;
    const bool begin = s.part_steps_done < 0;
    if (begin) s.part_steps_done = 0;
    long long made = 0;
    const bool finished = Integrate_Frame_Part(s, begin, max_steps > 0 ? max_steps : 0, made);
    s.part_steps_done = s.part_steps_done + made;
    if (!finished) return 0;
    s.part_steps_done = -1;
    Finish_Frame(s);
    return 1;
}
