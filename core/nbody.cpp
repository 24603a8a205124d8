// The N-body model: the Body_Tables of the loaded scenario and the
// gravitational accelerations of the orbiting bodies (G = 1).
//
// The central body is not integrated; each evaluation places it by the
// barycentre condition m0*x0 + sum(m_j*x_j) = 0. Pair quantities are computed
// once per unordered pair and mirrored, so the tables are exactly symmetric
// (1/r^3, 1/r^5) and antisymmetric (coordinate differences).
#include "core.h"

#include <cmath>
#include <cstdlib>

// Test budget for allocations: a negative value leaves Core_Allocate unlimited, zero makes every
// call fail, and a positive value is counted down by one on each call until it reaches zero.
int core_allocation_budget = -1;

void* Core_Allocate(size_t count, size_t size)
{
    if (core_allocation_budget == 0) return nullptr;
    if (core_allocation_budget > 0) --core_allocation_budget;
    // A count of zero still asks calloc for one element, so an empty table gets its own zeroed
    // block instead of a null that the callers' checks would read as a failure.
    return std::calloc(count == 0 ? 1 : count, size);
}

void Core_Free(void* block) { std::free(block); }

// Sizes of the installed model: N bodies, 3N position coordinates and a state of 2 * 3N + 1
// values; for N = 2 that is 6 and 13.
int Bodies = 0;
int coordinate_count = 0;
int state_length = 0;

// Per-body vectors run from index 0 (the central body) to N, except To_Central, which runs over
// coordinates 1..3N; Setup_Bodies replaces these and the matrices below together.
double* Mass = nullptr;
double* To_Central = nullptr;
double* Central_Inv_Fifth = nullptr;
double* Central_Inv_Cube = nullptr;
double** Pair_Delta[3] = {nullptr, nullptr, nullptr};
double** Pair_Inv_Fifth = nullptr;
double** Pair_Inv_Cube = nullptr;
int32_t** Interaction_Mask = nullptr;

// Set only once Setup_Bodies has installed a complete set of tables.
static bool model_ready = false;

bool Model_Ready() { return model_ready; }

// Row pointers and elements come from two allocations; row 0 of the pointer
// array is also the address of the element block, which Free_* releases.
template <typename T>
static T** Allocate_Rows(int rows, int columns)
{
    if (rows <= 0 || columns <= 0) return nullptr;
    T** matrix = static_cast<T**>(Core_Allocate(static_cast<size_t>(rows), sizeof(T*)));
    if (matrix == nullptr) return nullptr;
    T* block = static_cast<T*>(
        Core_Allocate(static_cast<size_t>(rows) * static_cast<size_t>(columns), sizeof(T)));
    if (block == nullptr) {
        Core_Free(matrix);
        return nullptr;
    }
    // Row r starts r * columns elements into the block, so row 0 is the block itself, which is
    // what Free_Rows hands to Core_Free.
    for (int r = 0; r < rows; ++r) matrix[r] = block + static_cast<size_t>(r) * columns;
    return matrix;
}

template <typename T>
static void Free_Rows(T** matrix)
{
    if (matrix == nullptr) return;
    Core_Free(matrix[0]);
    Core_Free(matrix);
}

double** Allocate_Matrix(int rows, int columns) { return Allocate_Rows<double>(rows, columns); }
int32_t** Allocate_Int_Matrix(int rows, int columns) { return Allocate_Rows<int32_t>(rows, columns); }
void Free_Matrix(double** matrix) { Free_Rows(matrix); }
void Free_Int_Matrix(int32_t** matrix) { Free_Rows(matrix); }

struct Body_Tables {
    double* mass;
    double* to_central;
    double* central_inv_fifth;
    double* central_inv_cube;
    double** pair_delta[3];
    double** pair_inv_fifth;
    double** pair_inv_cube;
    int32_t** interaction_mask;
};

static void Free_Tables(Body_Tables& t)
{
    Core_Free(t.mass);
    Core_Free(t.to_central);
    Core_Free(t.central_inv_fifth);
    Core_Free(t.central_inv_cube);
    for (int c = 0; c < 3; ++c) Free_Matrix(t.pair_delta[c]);
    Free_Matrix(t.pair_inv_fifth);
    Free_Matrix(t.pair_inv_cube);
    Free_Int_Matrix(t.interaction_mask);
}

// Gathers the installed globals so they can be released as one set after the new tables take their
// place.
static Body_Tables Current_Tables()
{
    return Body_Tables{Mass, To_Central, Central_Inv_Fifth, Central_Inv_Cube,
                       {Pair_Delta[0], Pair_Delta[1], Pair_Delta[2]},
                       Pair_Inv_Fifth, Pair_Inv_Cube, Interaction_Mask};
}

int Setup_Bodies(int N, const double* masses)
{
    // N = 0 passes: side is 1, so every table still gets one row and one column.
    if (N < 0 || N > MAX_BODIES || masses == nullptr) return 0;
    const int coordinates = 3 * N;
    const int length = 2 * coordinates + 1;
    const int side = N + 1;

    // The new tables are built aside and replace the old ones only once the
    // integrator is prepared too: a failure leaves the running model intact.
    Body_Tables t{};
    t.mass = static_cast<double*>(Core_Allocate(side, sizeof(double)));
    t.to_central = static_cast<double*>(Core_Allocate(coordinates + 1, sizeof(double)));
    for (int c = 0; c < 3; ++c) t.pair_delta[c] = Allocate_Matrix(side, side);
    t.central_inv_cube = static_cast<double*>(Core_Allocate(side, sizeof(double)));
    t.pair_inv_cube = Allocate_Matrix(side, side);
    t.central_inv_fifth = static_cast<double*>(Core_Allocate(side, sizeof(double)));
    t.pair_inv_fifth = Allocate_Matrix(side, side);
    t.interaction_mask = Allocate_Int_Matrix(side, side);
    if (!t.mass || !t.to_central || !t.pair_delta[0] || !t.pair_delta[1] || !t.pair_delta[2] ||
        !t.central_inv_cube || !t.pair_inv_cube || !t.central_inv_fifth || !t.pair_inv_fifth ||
        !t.interaction_mask) {
        Free_Tables(t);
        return 0;
    }

    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j) t.interaction_mask[i][j] = 1;
    for (int i = 1; i <= N; ++i) t.interaction_mask[i][i] = 0;
    // masses must hold N + 1 values, with index 0 for the central body.
    for (int i = 0; i <= N; ++i) t.mass[i] = masses[i];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i <= N; ++i)
            for (int j = 0; j <= N; ++j) t.pair_delta[c][i][j] = 0.0;
    // The diagonal stays at 1.0, and Compute_Accelerations never overwrites it. With the zero
    // diagonal of Pair_Delta, each body's own term in its sum is m_j * 1.0 * 0.0, so that sum
    // needs no i != j test.
    for (int i = 1; i <= N; ++i) {
        t.pair_inv_cube[i][i] = 1.0;
        t.pair_inv_fifth[i][i] = 1.0;
    }

    // Set before the integrator is prepared, and left set even if that preparation fails.
    derivative_function = Compute_Accelerations;
    if (Integrator_Prepare(length) == 0) {
        Free_Tables(t);
        return 0;
    }

    // The old set is captured before the globals are overwritten and freed only after they are, so
    // no global ever points at a released block.
    Body_Tables old = Current_Tables();
    Bodies = N;
    coordinate_count = coordinates;
    state_length = length;
    Mass = t.mass;
    To_Central = t.to_central;
    Central_Inv_Fifth = t.central_inv_fifth;
    Central_Inv_Cube = t.central_inv_cube;
    for (int c = 0; c < 3; ++c) Pair_Delta[c] = t.pair_delta[c];
    Pair_Inv_Fifth = t.pair_inv_fifth;
    Pair_Inv_Cube = t.pair_inv_cube;
    Interaction_Mask = t.interaction_mask;
    Free_Tables(old);
    model_ready = true;
    return 1;
}

// The time argument is unused: the accelerations depend only on the positions.
void Compute_Accelerations(double /*t*/, const double* state, double* out)
{
    const int N = Bodies;
    const int K = coordinate_count;

    // Central body position from the barycentre condition.
    double p[3];
    for (int c = 0; c < 3; ++c) {
        double s = 0.0;
        // Per axis p = -(sum of m_j x_j) / m0. For example, m0 = 1 and one body of mass 0.001 at x
        // = 1 put the central body at x = -0.001.
        for (int j = 1; j <= N; ++j) s = s + Mass[j] * state[Position_Index(j, c)];
        p[c] = (-s) / Mass[0];
    }

    // Vector from each body to the central body, one value per coordinate.
    for (int k = 1; k <= K; ++k) To_Central[k] = p[Coordinate_Of(k)] - state[k];

    for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= N; ++i)
            for (int j = i + 1; j <= N; ++j) {
                // Only i < j is computed, and the mirror is stored negated, so Pair_Delta[c][j][i]
                // is exactly -Pair_Delta[c][i][j].
                Pair_Delta[c][i][j] = state[Position_Index(i, c)] - state[Position_Index(j, c)];
                Pair_Delta[c][j][i] = -Pair_Delta[c][i][j];
            }

    for (int j = 1; j <= N; ++j) {
        // Body j's three coordinates sit at To_Central[3j-2 .. 3j], for example 4, 5 and 6 for
        // body 2.
        const int k = 3 * j - 2;
        const double s = (To_Central[k] * To_Central[k] + To_Central[k + 1] * To_Central[k + 1]) +
                         To_Central[k + 2] * To_Central[k + 2];
        // With s = r^2, (s*s)*sqrt(s) is r^5, and 1/r^5 times s is 1/r^3, so one square root and
        // one division per body fill both tables.
        Central_Inv_Fifth[j] = 1.0 / ((s * s) * std::sqrt(s));
        Central_Inv_Cube[j] = Central_Inv_Fifth[j] * s;
    }

    for (int i = 1; i <= N - 1; ++i)
        for (int j = i + 1; j <= N; ++j) {
            const double s = (Pair_Delta[0][i][j] * Pair_Delta[0][i][j] +
                              Pair_Delta[1][i][j] * Pair_Delta[1][i][j]) +
                             Pair_Delta[2][i][j] * Pair_Delta[2][i][j];
            const double q = 1.0 / ((s * s) * std::sqrt(s));
            // Each direction takes its own mask entry, so one body's pull on the other can be
            // switched off alone. The shared q keeps the unmasked entries exactly symmetric.
            Pair_Inv_Fifth[i][j] = static_cast<double>(Interaction_Mask[i][j]) * q;
            Pair_Inv_Fifth[j][i] = static_cast<double>(Interaction_Mask[j][i]) * q;
            Pair_Inv_Cube[i][j] = Pair_Inv_Fifth[i][j] * s;
            Pair_Inv_Cube[j][i] = Pair_Inv_Fifth[j][i] * s;
        }

    // Every slot outside 1..K, the time slot included, stays zero.
    for (int k = 0; k < state_length; ++k) out[k] = 0.0;

    // The central body's pull: m0 / r^3 times the vector toward it.
    for (int k = 1; k <= K; ++k) out[k] = (Mass[0] * Central_Inv_Cube[Body_Of(k)]) * To_Central[k];

    for (int k = 1; k <= K; ++k) {
        const int j = Body_Of(k);
        const int c = Coordinate_Of(k);
        // Pair_Delta[c][i][j] = x_i - x_j points from j toward i, so each term pulls body j toward
        // body i. The loop includes i = j, whose term is zero.
        for (int i = 1; i <= N; ++i)
            out[k] = out[k] + (Mass[i] * Pair_Inv_Cube[i][j]) * Pair_Delta[c][i][j];
    }
}
