// Simulation core: the N-body model, the sixth-order Yoshida integrator and
// the per-frame advance with its recorded trajectory.
//
// Everything here is process-wide, flat data owned by the core. A State_Vector
// is [t, positions of bodies 1..N, velocities of bodies 1..N]; the central body
// has no slots, its position follows from the barycentre condition. All
// arithmetic is double precision with G = 1, in the Work File's units, and the
// order of every operation is fixed so that results are reproducible bit for bit.
#ifndef ORRERY_CORE_H
#define ORRERY_CORE_H

#include <cstddef>
#include <cstdint>

// ---- N-body model --------------------------------------------------------------
// Per-body tables hold MAX_TABLE_ENTRIES entries, index 0 the central body or
// none, so at most MAX_BODIES orbiting bodies.
enum { MAX_TABLE_ENTRIES = 100, MAX_BODIES = MAX_TABLE_ENTRIES - 1 };

extern int Bodies;            // N, orbiting bodies; the central body is not counted
extern int coordinate_count;  // 3N
extern int state_length;      // 6N + 1

extern double* Mass;                // N + 1; Mass[0] is the central body
extern double* To_Central;          // 3N + 1, indices 1..3N
extern double* Central_Inv_Fifth;   // N + 1, indices 1..N
extern double* Central_Inv_Cube;    // N + 1, indices 1..N
extern double** Pair_Delta[3];      // (N + 1) x (N + 1) each
extern double** Pair_Inv_Fifth;     // (N + 1) x (N + 1)
extern double** Pair_Inv_Cube;      // (N + 1) x (N + 1)
extern int32_t** Interaction_Mask;  // (N + 1) x (N + 1)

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

// Builds the Body_Tables for N bodies (masses[0] is the central body), installs
// Compute_Accelerations and prepares the integrator. Returns 1, or 0 when an
// allocation fails; on failure the previous model stays intact and in use.
int Setup_Bodies(int N, const double* masses);

// The derivative function of the model: accelerations of coordinates 1..3N in
// out[1..3N]; out[0] and out[3N+1..6N] are set to 0. Reads positions only.
void Compute_Accelerations(double t, const double* state, double* out);

// True once a Setup_Bodies has succeeded: only then may the integrator run.
bool Model_Ready();

// ---- Integrator ------------------------------------------------------------------
// The state it advances is [t, q_1..q_M, v_1..v_M]: index 0 the time, the
// coordinates at 1..M, the velocity of coordinate k at M + k.

// Leaves in out[1..M] the accelerations of the coordinates of `state` at time
// t; reads nothing else of out, and the integrator never writes it.
typedef void (*Derivative_Function)(double t, const double* state, double* out);

// Yoshida (1990) sixth order, solution A: the weights as the program states them.
extern const double Yoshida_W1;
extern const double Yoshida_W2;
extern const double Yoshida_W3;

extern Derivative_Function derivative_function;  // installed by Setup_Bodies
extern int integrator_length;                    // doubles in the state being advanced
extern int integrator_coordinates;               // M = (integrator_length - 1) / 2
extern double Kick_Coefficients[8];              // d1..d8 at indices 0..7
extern double Drift_Coefficients[8];             // c1..c8 at indices 0..7
extern double* Work_State;                       // the state Integrator_Advance steps
extern double* Work_Derivative;                  // the derivative function's output

// Sets up the integrator for states of `length` doubles: the coefficients
// and the work arrays. Returns 1, or 0 when the work arrays cannot be
// created (the previous preparation then stays in force).
int Integrator_Prepare(int length);
// Drift i (1-based, 1..8: coefficient c_i): q_k = (h * c_i) * v_k + q_k.
void Integrator_Drift(double* state, double h, int i);
// Kick i (1-based, 1..7: coefficient d_i): v_k = (h * d_i) * a_k + v_k.
void Integrator_Kick(double* state, const double* acceleration, double h, int i);
// One step of size h in place: drifts and kicks 1..7, drift 8, t += h.
void Integrator_Step(double* state, double h);
// `steps` steps of h from `in` (not modified) into `out`, through Work_State.
void Integrator_Advance(const double* in, int steps, double h, double* out);

// ---- Frame advance -----------------------------------------------------------------
// The Trajectory_History holds HISTORY_ROWS rows of HISTORY_ROW_CAPACITY
// values, room for a State_Vector of the largest model.
enum { HISTORY_ROWS = 100000, HISTORY_ROW_CAPACITY = 1000 };
static_assert(6 * MAX_BODIES + 1 <= HISTORY_ROW_CAPACITY, "a history row holds a State_Vector of 99 bodies");

extern double step_size;       // h of every step, in the Work File's time unit
extern int steps_per_frame;    // steps per frame; 0 or less: none
extern double* Current_State;  // the state at the start of the next frame
extern double* Next_State;     // the state at the end of the last frame
extern int history_rows;       // rows recorded since the last Reset_History

// The Trajectory_History is one zero-filled block of HISTORY_ROWS x
// HISTORY_ROW_CAPACITY doubles, mapped once, whose untouched pages cost no
// memory (without it nothing is recorded; the simulation still runs). Rows are
// stored compactly, `history_stride` doubles apart; the stride is the
// state_length in force when the history was last reset.
extern int history_stride;
double* History_Row(int r);  // row r, 0 .. history_rows - 1
// Goes up by one at every Reset_History: a reader that keeps something
// derived from the rows knows when they start again.
extern long long history_generation;
// Frames advanced since the last Reset_History, beyond the history's rows.
extern long long frames_since_start;
// history_rows = 0 and the stride set to the current state_length: the start
// of a new recording. A frame advanced in parts is abandoned.
void Reset_History();

// A State_Vector of `length` doubles, zero-filled; always at least one slot
// so that the time slot exists even with no model loaded. nullptr on failure.
double* Create_State_Vector(int length);
void Free_State_Vector(double* state);  // accepts nullptr

// One displayed frame: steps_per_frame steps of step_size from Current_State
// into Next_State; the state before the frame is recorded while the history
// has room (recording stops at HISTORY_ROWS rows, the simulation goes on).
// With no model prepared nothing is advanced and nothing is recorded.
void Advance_Frame();

// The same frame advanced in parts: each call makes at most `max_steps`
// integration steps of the frame in progress (starting one from
// Current_State when none is) and the call that makes its last step
// finishes it exactly as Advance_Frame does: the same steps, the same bits,
// the same history row. Returns 1 when it finished a frame, 0 when steps
// remain, -1 when there is nothing to advance (no model). Between
// calls Next_State holds the last finished frame. Advance_Frame, a new model
// and Reset_History abandon a frame in progress.
int Advance_Frame_Part(long long max_steps);
// The steps of the frame in progress made so far (0 when none is).
long long Frame_Part_Steps_Done();
bool Frame_Part_In_Progress();  // a frame has been begun in parts and not finished
void Cancel_Frame_Part();       // abandons it; the next part begins a new frame

#endif
