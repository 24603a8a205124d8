// Simulation core: the N-body model, the sixth-order Yoshida integrator and
// the per-frame advance with its recorded trajectory.
//
// Everything a loaded system has is one System value (system.h), passed first
// to every function here. A State_Vector is [t, positions of bodies 1..N,
// velocities of bodies 1..N]; the central body has no slots, its position
// follows from the barycentre condition. All arithmetic is double precision
// with G = 1, in the Work File's units, and the order of every operation is
// fixed so that results are reproducible bit for bit.
#ifndef ORRERY_CORE_H
#define ORRERY_CORE_H

#include <cstddef>
#include <cstdint>

#include "core/system.h"

// ---- N-body model --------------------------------------------------------------
// The State_Vector index of body j's (1..N) coordinate c (0 x, 1 y, 2 z); its
// velocity is coordinate_count further on.
inline int Position_Index(int j, int c) { return 3 * j + c - 2; }
// The body (1..N) and the axis (0..2) of coordinate index k (1..3N).
inline int Body_Of(int k) { return (k - 1) / 3 + 1; }
inline int Coordinate_Of(int k) { return (k - 1) % 3; }

// Matrices are arrays of row pointers into one block; none (nullptr) when an
// allocation fails. Elements are not initialised by contract (they happen to
// be zero). Rows and columns are padded by a tile of 8 past those asked for,
// and element 1 of each row starts a cache line, for the vectorised
// evaluation. Free_Matrix and Free_Int_Matrix accept nullptr.
double** Allocate_Matrix(int rows, int columns);       // doubles, rows x columns
int32_t** Allocate_Int_Matrix(int rows, int columns);  // 32-bit integers, rows x columns
void Free_Matrix(double** matrix);                     // releases an Allocate_Matrix
void Free_Int_Matrix(int32_t** matrix);                // releases an Allocate_Int_Matrix

// Builds the system's Body_Tables for N bodies (masses[0] is the central
// body), installs Compute_Accelerations and prepares the integrator. Returns
// 1, or 0 when an allocation fails; on failure the previous model stays
// intact and in use.
int Setup_Bodies(System& system, int N, const double* masses);
// Releases the system's Body_Tables and the integrator's work arrays: no
// model is left (Bodies 0, not ready).
void Release_Bodies(System& system);

// The derivative function of the model: accelerations of coordinates 1..3N in
// out[1..3N]; out[0] and out[3N+1..6N] are set to 0. Reads positions only;
// the system's work tables are rewritten.
void Compute_Accelerations(System& system, double t, const double* state, double* out);

// True once a Setup_Bodies has succeeded: only then may the integrator run.
bool Model_Ready(const System& system);

// ---- Integrator ------------------------------------------------------------------
// The state it advances is [t, q_1..q_M, v_1..v_M]: index 0 the time, the
// coordinates at 1..M, the velocity of coordinate k at M + k.

// Yoshida (1990) sixth order, solution A: the weights as the program states them.
extern const double Yoshida_W1;
extern const double Yoshida_W2;
extern const double Yoshida_W3;

// Sets up the system's integrator for states of `length` doubles: the
// coefficients and the work arrays. Returns 1, or 0 when the work arrays
// cannot be created (the previous preparation then stays in force).
int Integrator_Prepare(System& system, int length);
// Drift i (1-based, 1..8: coefficient c_i): q_k = (h * c_i) * v_k + q_k.
void Integrator_Drift(const System& system, double* state, double h, int i);
// Kick i (1-based, 1..7: coefficient d_i): v_k = (h * d_i) * a_k + v_k.
void Integrator_Kick(const System& system, double* state, const double* acceleration, double h, int i);
// One step of size h in place: drifts and kicks 1..7, drift 8, t += h.
void Integrator_Step(System& system, double* state, double h);
// `steps` steps of h in place, as many Integrator_Step calls make them (for
// small systems held in registers throughout: the same bits, sooner).
void Integrator_Steps(System& system, double* state, long long steps, double h);
// `steps` steps of h from `in` (not modified) into `out`, through Work_State;
// while the chaos indicators run, the system's Variation is advanced with
// them, through Work_Variation.
void Integrator_Advance(System& system, const double* in, int steps, double h, double* out);

// ---- The adaptive integrator -------------------------------------------------------
// A Gauss-Radau predictor-corrector of order 15 with an adaptive step
// (Everhart 1985; Rein and Spiegel 2015, their IAS15), core/adaptive.cpp.
// A system's frames are advanced by the integrator its `integrator` names;
// Yoshida-6 is the default, the adaptive steps are chosen per system.
enum Integrator_Kind : int32_t { INTEGRATOR_YOSHIDA6 = 0, INTEGRATOR_ADAPTIVE = 1 };
// The word for a kind ("yoshida6", "adaptive"), and the kind of a word (-1
// for none): the same words in Work Files, options, Python and the page.
const char* Integrator_Name(int32_t kind);
int32_t Integrator_Of_Name(const char* word);
// A largest relative energy error past which a run with fixed steps is told
// that they are too coarse (a close encounter) and the adaptive steps named.
const double Coarse_Step_Energy_Error = 1e-6;
// The step control's tolerance: the last coefficient b_7 of the
// acceleration's polynomial over the step, relative to the acceleration.
extern const double Adaptive_Tolerance;
// Doubles of Adaptive_Memory for states of `length` doubles (2M + 1).
int Adaptive_Memory_Length(int length);
// Makes `kind` the system's integrator from the next frame on: a frame in
// progress is abandoned and the adaptive steps start afresh (the next step
// seeded by step_size, no prediction). Returns 1, or 0 for no such kind.
int Set_Integrator(System& system, int32_t kind);
// A frame of `kind` is steps_per_frame steps of step_size (Yoshida-6); the
// adaptive steps take as many as the motion needs and count them.
bool Integrator_Fixed_Steps(int32_t kind);
// A frame integrated by the system's integrator from a state of the
// caller's, beside the system's own states (the playback's frames before
// its record): `state` (integrator_length doubles) is advanced in place,
// `memory` carries Free_Frame_Memory_Length doubles from step to step (the
// caller clears it to start afresh and keeps it from frame to frame),
// `steps` counts those made of the frame (0: it begins, and `end`, the time
// it ends at, is set), `direction` 1 forward, -1 backward.
struct Free_Frame {
    double* state;
    double* memory;
    double end;
    long long steps;
    int direction;
};
int Free_Frame_Memory_Length(const System& system);
// At most max_steps steps of the frame: the steps made; `finished` once it
// has reached its end (the caller then begins the next with steps 0).
long long Free_Frame_Part(System& system, Free_Frame& frame, long long max_steps, bool& finished);
// Clears what the adaptive steps carry (`memory` of the system's length):
// the next step from step_size, no prediction, no carries; with
// `variation_only` only the deviation's share (the chaos indicators start).
void Adaptive_Forget(System& system, double* memory, bool variation_only);
// The end of a frame that starts at t: t + step_size added steps_per_frame
// times, the time the fixed steps reach, so that frames end at the same
// times whichever integrator advances them; with `direction` -1, the start
// of the frame that ends at t, as the reversed steps reach it.
double Frame_End_Time(const System& system, double t, int direction = 1);
// Adaptive steps of `state` (and, not nullptr, of the chaos indicators'
// `variation`) with `memory` until the state's time reaches t_end exactly,
// at most `max_steps` accepted steps. Returns the accepted steps made; the
// state is at t_end when state[0] == t_end.
long long Adaptive_Advance(System& system, double* state, double* variation, double* memory, double t_end,
                           long long max_steps);

// ---- Chaos indicators ------------------------------------------------------------
// The variational equations beside the state: a deviation [tau, dq_1..dq_M,
// dv_1..dv_M] (the layout of a state, tau in the time slot) takes the
// tangent map of every drift (dq += (h c_i) dv) and kick (dv += (h d_i)
// J dq, J the Jacobian of the accelerations as the model computes them, the
// central body's placement included), and after each step MEGNO's sums and
// the Lyapunov estimate their share (Cincotta and Simó 2000). The state's
// own operations are those of the steps without them: its bits are the same.
enum { CHAOS_EXTRA = 5 };  // doubles of running sums after the deviation
inline int Variation_Length(const System& system) { return system.integrator_length + CHAOS_EXTRA; }

// Starts the indicators from the Current_State: a deviation of unit length
// in a random direction drawn from `seed` (the same seed, the same
// direction), tau 0, the sums 0. A frame in progress is abandoned (the next
// advance makes it again, with the same bits). Started again, they start
// afresh. Returns 1, or 0 when there is no model or state, or no memory.
int Start_Chaos_Indicators(System& system, uint64_t seed);
// Ends them and frees what they hold; nothing happens without them.
void Stop_Chaos_Indicators(System& system);
bool Chaos_Indicators_Running(const System& system);
// Read from the Variation (the state at the end of the last whole frame):
// tau, the time they have run; <Y>, the mean MEGNO (2 for quasi-periodic
// motion, growing as lambda tau / 2 for chaotic); the maximum Lyapunov
// exponent estimate ln(|delta(tau)| / |delta(0)|) / tau, per time unit.
// NaN when they do not run or before their first step.
double Chaos_Time(const System& system);
double Megno(const System& system);
double Lyapunov_Estimate(const System& system);

// The squared length of a deviation, body by body in order: for each body
// the sum of its six squares, (((((dx^2 + dy^2) + dz^2) + du^2) + dv^2) + dw^2).
double Deviation_Square(const System& system, const double* variation);
// After an evaluation of the model's accelerations: J dq of the
// deviation's positions into out[1..M] (out[0] = 0), from the tables the
// evaluation left.
void Tangent_Accelerations(System& system, const double* variation, double* out);
// One step of h of the state and its deviation in place: the state's
// operations are those of Integrator_Step; then the indicators' share.
void Integrator_Step_Variational(System& system, double* state, double* variation, double h);
// `steps` such steps (small systems in registers, the same bits).
void Integrator_Steps_Variational(System& system, double* state, double* variation, long long steps, double h);

// ---- Frame advance -----------------------------------------------------------------
// The Trajectory_History is one zero-filled block of history_capacity rows
// of up to HISTORY_ROW_CAPACITY doubles, mapped when the first row is written,
// whose untouched pages cost no memory (without it nothing is recorded; the
// simulation still runs). Rows are stored compactly, `history_stride`
// doubles apart; the stride is the state_length in force when the history was
// last reset.
double* History_Row(const System& system, int r);  // row r, 0 .. history_rows - 1
// history_rows = 0 and the stride set to the current state_length: the start
// of a new recording (history_generation goes up by one). A frame advanced
// in parts is abandoned, and the adaptive steps start afresh.
void Reset_History(System& system);
// Appends `row` (history_stride doubles) as the next row, as a finished
// frame records the state from before it (which it does only while the
// stride is the state_length). Returns 1, or 0 when the history is full or
// has no storage; nothing is written then.
int Record_History_Row(System& system, const double* row);

// A State_Vector of `length` doubles, zero-filled; always at least one slot
// so that the time slot exists even with no model loaded. nullptr on failure.
double* Create_State_Vector(int length);
void Free_State_Vector(double* state);  // accepts nullptr

// One displayed frame: steps_per_frame steps of step_size from Current_State
// into Next_State; the state before the frame is recorded while the history
// has room (recording stops at history_capacity rows, the simulation goes
// on). With no model prepared nothing is advanced and nothing is recorded.
void Advance_Frame(System& system);

// The same frame advanced in parts: each call makes at most `max_steps`
// integration steps of the frame in progress (starting one from
// Current_State when none is) and the call that makes its last step
// finishes it exactly as Advance_Frame does: the same steps, the same bits,
// the same history row. Returns 1 when it finished a frame, 0 when steps
// remain, -1 when there is nothing to advance (no model). Between
// calls Next_State holds the last finished frame. Advance_Frame, a new model
// and Reset_History abandon a frame in progress. `steps_counted` (not
// nullptr) gets the integration steps the call made, as the integrator
// counts them (the adaptive steps: those accepted, adaptive_steps).
int Advance_Frame_Part(System& system, long long max_steps, long long* steps_counted = nullptr);
// The steps of the frame in progress made so far (0 when none is).
long long Frame_Part_Steps_Done(const System& system);
// A frame has been begun in parts and not finished.
bool Frame_Part_In_Progress(const System& system);
// Abandons it; the next part begins a new frame.
void Cancel_Frame_Part(System& system);

#endif
