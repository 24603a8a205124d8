// The frame advance: one displayed frame moves the Current_State forward by
// steps_per_frame integration steps and records the state from before the
// frame as the next row of the Trajectory_History. A frame may also be
// advanced in parts, a bounded number of steps at a time, so that a viewer
// with an enormous steps_per_frame stays responsive; the steps, and so the
// bits, are those of the whole frame. While the chaos indicators run, their
// deviation goes through the same steps beside the state (Work_Variation
// with Work_State) and becomes the Variation when the frame is finished.
// The steps are those of the system's integrator (Yoshida-6 with the fixed
// step, or the adaptive steps), reached through one table of the
// integrators, the only place that chooses by kind (Integrators); it also
// makes the playback's frames from a state of the caller's (Free_Frame_Part)
// and sets a system's integrator (Set_Integrator).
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
#include <cstring>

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

// ---- The integrators: one table, the only place that chooses by kind ----------
// A frame is made in the work state (Work_State, and Work_Variation while
// the chaos indicators run) by the system's integrator: begun from the last
// whole frame, advanced by at most so many steps at a time, and once it has
// reached its end handed back in Next_State (and the Variation). A frame of
// the playback's (time run back before the record) is made the same way
// from a state of the caller's (a Free_Frame). Everything that differs by
// integrator is reached through its row of Integrators: its word, its
// share of a frame of each kind, what its steps carry from step to step and
// what it starts from when chosen, and whether it counts its own steps. Each
// integrator's functions are its own, so that another is added with a row
// (and its kind in core.h) beside them, without touching the others.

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

// The same steps of a state of the caller's, of step_size in the frame's
// direction.
static long long Fixed_Free_Part(System& s, Free_Frame& f, long long max_steps, bool& finished)
{
    const long long left = s.steps_per_frame - f.steps;
    const long long now = max_steps < left ? max_steps : left;
    Integrator_Steps(s, f.state, now, f.direction > 0 ? s.step_size : -s.step_size);
    f.steps = f.steps + now;
    finished = f.steps >= s.steps_per_frame;
    return now;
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

// The adaptive steps of a state of the caller's, with its memory, to the
// time the fixed steps reach in the frame's direction (at least one step a
// call, as the live frames ask).
static long long Adaptive_Free_Part(System& s, Free_Frame& f, long long max_steps, bool& finished)
{
    if (f.steps == 0) f.end = Frame_End_Time(s, f.state[0], f.direction);
    const long long now = Adaptive_Advance(s, f.state, nullptr, f.memory, f.end, max_steps > 0 ? max_steps : 1);
    f.steps = f.steps + now;
    // A frame whose end is no number is over: its state is no number.
    finished = f.state[0] == f.end || !std::isfinite(f.end);
    return now;
}

// Chosen in place of another: the next step seeded by step_size, no
// prediction, no carries.
static void Adaptive_Chosen(System& s) { Adaptive_Forget(s, s.Adaptive_Memory, false); }

namespace {
struct Integrator_Row {
    const char* name;  // its word in Work Files, options, Python and the page
    bool (*frame_part)(System&, bool begin, long long max_steps, long long& made);
    long long (*free_part)(System&, Free_Frame&, long long max_steps, bool& finished);
    int (*memory_length)(int length);  // doubles a Free_Frame's steps carry (nullptr: none)
    void (*chosen)(System&);           // made the system's integrator in place of another (nullptr: nothing)
    // The steps it counts itself, as many as the motion needs (nullptr: a
    // frame is steps_per_frame steps).
    long long System::*counted_steps;
};
}  // namespace

// In the order of Integrator_Kind.
static const Integrator_Row Integrators[] = {
    {"yoshida6", Fixed_Frame_Part, Fixed_Free_Part, nullptr, nullptr, nullptr},
    {"adaptive", Adaptive_Frame_Part, Adaptive_Free_Part, Adaptive_Memory_Length, Adaptive_Chosen,
     &System::adaptive_steps},
};
static const int32_t Integrator_Kinds = static_cast<int32_t>(sizeof Integrators / sizeof Integrators[0]);
static_assert(INTEGRATOR_YOSHIDA6 == 0 && INTEGRATOR_ADAPTIVE == 1, "Integrators is in the order of the kinds");

static const Integrator_Row* Row_Of(int32_t kind) { return kind >= 0 && kind < Integrator_Kinds ? &Integrators[kind] : nullptr; }

// The system's row; Yoshida-6's for a kind there is none of.
static const Integrator_Row& System_Row(const System& s)
{
    const Integrator_Row* row = Row_Of(s.integrator);
    return row != nullptr ? *row : Integrators[INTEGRATOR_YOSHIDA6];
}

const char* Integrator_Name(int32_t kind)
{
    const Integrator_Row* row = Row_Of(kind);
    return row != nullptr ? row->name : "unknown";
}

int32_t Integrator_Of_Name(const char* word)
{
    if (word == nullptr) return -1;
    for (int32_t kind = 0; kind < Integrator_Kinds; ++kind)
        if (std::strcmp(word, Integrators[kind].name) == 0) return kind;
    return -1;
}

int Set_Integrator(System& s, int32_t kind)
{
    const Integrator_Row* row = Row_Of(kind);
    if (row == nullptr) return 0;
    if (kind != s.integrator) {
        Cancel_Frame_Part(s);
        if (row->chosen != nullptr) row->chosen(s);
    }
    s.integrator = kind;
    return 1;
}

bool Integrator_Fixed_Steps(int32_t kind)
{
    const Integrator_Row* row = Row_Of(kind);
    return row == nullptr || row->counted_steps == nullptr;
}

int Free_Frame_Memory_Length(const System& s)
{
    const Integrator_Row& row = System_Row(s);
    return row.memory_length != nullptr ? row.memory_length(s.integrator_length) : 0;
}

long long Free_Frame_Part(System& s, Free_Frame& frame, long long max_steps, bool& finished)
{
    return System_Row(s).free_part(s, frame, max_steps, finished);
}

// At most max_steps (0 or more) steps of the frame in progress, begun from
// the last whole frame when `begin`, by the system's integrator; `made`
// gets the steps made. True once the frame has reached its end, its state
// then in Next_State. The steps made so far are part_steps_done, which the
// caller keeps.
static bool Integrate_Frame_Part(System& s, bool begin, long long max_steps, long long& made)
{
    return System_Row(s).frame_part(s, begin, max_steps, made);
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

int Advance_Frame_Part(System& s, long long max_steps, long long* steps_counted)
{
    if (!Model_Ready(s) || s.Current_State == nullptr || s.Next_State == nullptr) return -1;
    const bool begin = s.part_steps_done < 0;
    if (begin) s.part_steps_done = 0;
    long long made = 0;
    long long System::*const counter = System_Row(s).counted_steps;
    const long long counted_before = counter != nullptr ? s.*counter : 0;
    const bool finished = Integrate_Frame_Part(s, begin, max_steps > 0 ? max_steps : 0, made);
    if (steps_counted != nullptr) *steps_counted = counter != nullptr ? s.*counter - counted_before : made;
    s.part_steps_done = s.part_steps_done + made;
    if (!finished) return 0;
    s.part_steps_done = -1;
    Finish_Frame(s);
    return 1;
}
