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
enum { MAX_TABLE_ENTRIES = 100, MAX_BODIES = MAX_TABLE_ENTRIES - 1 };

extern int Bodies;            // N, orbiting bodies; the central body is not counted
extern int coordinate_count;  // 3N
extern int state_length;      // 6N + 1

extern double* Mass;               // N + 1; Mass[0] is the central body
extern double* To_Central;         // 3N + 1, indices 1..3N
extern double* Central_Inv_Fifth;  // N + 1, indices 1..N
extern double* Central_Inv_Cube;   // N + 1, indices 1..N
extern double** Pair_Delta[3];     // (N + 1) x (N + 1) each
extern double** Pair_Inv_Fifth;    // (N + 1) x (N + 1)
extern double** Pair_Inv_Cube;     // (N + 1) x (N + 1)
extern int32_t** Interaction_Mask; // (N + 1) x (N + 1)

inline int Position_Index(int j, int c) { return 3 * j + c - 2; }
inline int Body_Of(int k) { return (k - 1) / 3 + 1; }
inline int Coordinate_Of(int k) { return (k - 1) % 3; }

// Matrices are arrays of row pointers into one block; none (nullptr) when an
// allocation fails. Elements are not initialised by contract (they happen to
// be zero). Rows and columns are padded by a tile of 8 past those asked for,
// and element 1 of each row starts a cache line, for the vectorised
// evaluation. Free_Matrix and Free_Int_Matrix accept nullptr.
double** Allocate_Matrix(int rows, int columns);
int32_t** Allocate_Int_Matrix(int rows, int columns);
void Free_Matrix(double** matrix);
void Free_Int_Matrix(int32_t** matrix);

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
typedef void (*Derivative_Function)(double t, const double* state, double* out);

// Yoshida (1990) sixth order, solution A: the weights as the program states them.
extern const double Yoshida_W1;
extern const double Yoshida_W2;
extern const double Yoshida_W3;

extern Derivative_Function derivative_function;
extern int integrator_length;       // doubles in the state being advanced
extern int integrator_coordinates;  // M = (integrator_length - 1) / 2
extern double Kick_Coefficients[8];  // d1..d8 at indices 0..7
extern double Drift_Coefficients[8]; // c1..c8 at indices 0..7
extern double* Work_State;
extern double* Work_Derivative;

// Returns 1, or 0 when the work arrays cannot be created (the previous
// preparation then stays in force).
int Integrator_Prepare(int length);
void Integrator_Drift(double* state, double h, int i);
void Integrator_Kick(double* state, const double* acceleration, double h, int i);
void Integrator_Step(double* state, double h);
void Integrator_Advance(const double* in, int steps, double h, double* out);

// ---- Frame advance -----------------------------------------------------------------
enum { HISTORY_ROWS = 100000, HISTORY_ROW_CAPACITY = 1000 };

extern double step_size;
extern int steps_per_frame;
extern double* Current_State;
extern double* Next_State;
extern int history_rows;

// The Trajectory_History is one zero-filled block of HISTORY_ROWS x
// HISTORY_ROW_CAPACITY doubles, mapped once, whose untouched pages cost no
// memory (without it nothing is recorded; the simulation still runs). Rows are
// stored compactly, `history_stride` doubles apart; the stride is the
// state_length in force when the history was last reset.
extern int history_stride;
double* History_Row(int r);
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
void Free_State_Vector(double* state);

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
bool Frame_Part_In_Progress();
void Cancel_Frame_Part();

#endif
