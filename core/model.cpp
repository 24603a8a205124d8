// The N-body model's tables: a system's Body_Tables, the work tables of the
// evaluation, how they are allocated and how Setup_Bodies builds them. The
// evaluation itself is in accelerations.cpp, its tiles in tiles.h.
//
// Every table comes from Core_Allocate or Allocate_Aligned, which a test
// budget can make fail. Setup_Bodies builds the new tables aside and swaps
// them in only when everything, the integrator's preparation included, has
// succeeded: a failure leaves the running model intact.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core.h"
#include "core_internal.h"
#include "core_testing.h"

std::atomic<int> core_allocation_budget{-1};

// False when the test budget is spent; otherwise counts one allocation off it.
static bool Take_Allocation()
{
    const int budget = core_allocation_budget.load(std::memory_order_relaxed);
    if (budget == 0) return false;
    if (budget > 0) core_allocation_budget.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

void* Core_Allocate(size_t count, size_t size)
{
    if (!Take_Allocation()) return nullptr;
    return std::calloc(count == 0 ? 1 : count, size);
}

void Core_Free(void* block) { std::free(block); }

bool Model_Ready(const System& system) { return system.model_ready; }

// Row pointers and elements come from two allocations; row 0 of the pointer
// array is also the address of the element block, which Free_* releases.
// Rows are padded to whole cache lines, and element 1 of every row (the
// first body) starts a cache line, so the tiles of 8 bodies from body 1 on
// are read and written in whole, aligned vectors. The row-pointer array keeps
// the allocation's own address in a slot before row 0, for the release.

static void* Allocate_Aligned(size_t count, size_t size)
{
    if (!Take_Allocation()) return nullptr;
    const size_t bytes = (count == 0 ? 1 : count) * size;
    void* block = nullptr;
    if (posix_memalign(&block, ROW_ALIGN, (bytes + ROW_ALIGN - 1) / ROW_ALIGN * ROW_ALIGN) != 0) return nullptr;
    std::memset(block, 0, bytes);
    return block;
}

// A per-body vector (index 0 the central body) with element 1 on a line
// boundary, like the rows of the matrices.
enum { BODY_LEAD = ROW_ALIGN / sizeof(double) - 1 };

static double* Allocate_Body_Vector(int count)
{
    double* block =
        static_cast<double*>(Allocate_Aligned(static_cast<size_t>(count) + BODY_LEAD + ROW_PAD, sizeof(double)));
    return block == nullptr ? nullptr : block + BODY_LEAD;
}

static void Free_Body_Vector(double* vector)
{
    if (vector != nullptr) Core_Free(vector - BODY_LEAD);
}

static int Padded(int columns) { return (columns + ROW_PAD - 1) / ROW_PAD * ROW_PAD; }

template <typename T>
static T** Allocate_Rows(int rows, int columns)
{
    if (rows <= 0 || columns <= 0) return nullptr;
    // Whole tiles of bodies from body 1 on may reach up to ROW_PAD - 1 rows
    // and columns past the last body: that padding exists but holds no body.
    rows = rows + ROW_PAD;
    const size_t stride = static_cast<size_t>(Padded(columns + ROW_PAD));
    void** slots = static_cast<void**>(Core_Allocate(static_cast<size_t>(rows) + 1, sizeof(void*)));
    if (slots == nullptr) return nullptr;
    const size_t lead = ROW_ALIGN / sizeof(T) - 1;  // puts element 1 on a line boundary
    T* block = static_cast<T*>(Allocate_Aligned(static_cast<size_t>(rows) * stride + lead + 1, sizeof(T)));
    if (block == nullptr) {
        Core_Free(slots);
        return nullptr;
    }
    slots[0] = block;
    T** matrix = reinterpret_cast<T**>(slots + 1);
    for (int r = 0; r < rows; ++r) matrix[r] = block + lead + static_cast<size_t>(r) * stride;
    return matrix;
}

template <typename T>
static void Free_Rows(T** matrix)
{
    if (matrix == nullptr) return;
    void** slots = reinterpret_cast<void**>(matrix) - 1;
    Core_Free(slots[0]);
    Core_Free(slots);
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
    double** position;
    double** to_central_soa;
    double** acceleration;
};

static void Free_Tables(Body_Tables& tables)
{
    Free_Body_Vector(tables.mass);
    Core_Free(tables.to_central);
    Free_Body_Vector(tables.central_inv_fifth);
    Free_Body_Vector(tables.central_inv_cube);
    for (int c = 0; c < 3; ++c) Free_Matrix(tables.pair_delta[c]);
    Free_Matrix(tables.pair_inv_fifth);
    Free_Matrix(tables.pair_inv_cube);
    Free_Int_Matrix(tables.interaction_mask);
    Free_Matrix(tables.position);
    Free_Matrix(tables.to_central_soa);
    Free_Matrix(tables.acceleration);
}

static Body_Tables Current_Tables(const System& s)
{
    return Body_Tables{s.Mass,
                       s.To_Central,
                       s.Central_Inv_Fifth,
                       s.Central_Inv_Cube,
                       {s.Pair_Delta[0], s.Pair_Delta[1], s.Pair_Delta[2]},
                       s.Pair_Inv_Fifth,
                       s.Pair_Inv_Cube,
                       s.Interaction_Mask,
                       s.work_position,
                       s.work_to_central,
                       s.work_acceleration};
}

// The system's tables, as Setup_Bodies installs them (all nullptr to hold none).
static void Install_Tables(System& s, const Body_Tables& tables)
{
    s.Mass = tables.mass;
    s.To_Central = tables.to_central;
    s.Central_Inv_Fifth = tables.central_inv_fifth;
    s.Central_Inv_Cube = tables.central_inv_cube;
    for (int c = 0; c < 3; ++c) s.Pair_Delta[c] = tables.pair_delta[c];
    s.Pair_Inv_Fifth = tables.pair_inv_fifth;
    s.Pair_Inv_Cube = tables.pair_inv_cube;
    s.Interaction_Mask = tables.interaction_mask;
    s.work_position = tables.position;
    s.work_to_central = tables.to_central_soa;
    s.work_acceleration = tables.acceleration;
}

// The massive bodies in ascending order, and whether the evaluation takes
// only their pulls: more than 8 bodies (fewer take the whole small steps), at
// most a quarter of them massive (so that the rows of the massive bodies,
// each against every body, cost less than the tiles of all pairs), and every
// mass +0 or positive and finite, which makes each body's own term in its
// sum (m_j * 1.0) * 0.0 = +0 (see accelerations.cpp for why that matters).
static void List_Massive_Bodies(System& system)
{
    const int N = system.Bodies;
    const double* m = system.Mass;
    bool plain_masses = true;
    system.massive_count = 0;
    for (int j = 1; j <= N; ++j) {
        if (!(std::isfinite(m[j]) && !std::signbit(m[j]))) plain_masses = false;
        if (m[j] != 0.0) system.massive_bodies[system.massive_count++] = j;
    }
    system.pulls_of_massive_only = plain_masses && N > 8 && 4 * system.massive_count <= N;
}

int Setup_Bodies(System& system, int N, const double* masses)
{
    if (N < 0 || N > MAX_BODIES || masses == nullptr) return 0;
    const int coordinates = 3 * N;
    const int length = 2 * coordinates + 1;
    const int side = N + 1;

    // The new tables are built aside and replace the old ones only once the
    // integrator is prepared too: a failure leaves the running model intact.
    Body_Tables tables{};
    tables.mass = Allocate_Body_Vector(side);
    tables.to_central = static_cast<double*>(Allocate_Aligned(coordinates + 1, sizeof(double)));
    for (int c = 0; c < 3; ++c) tables.pair_delta[c] = Allocate_Matrix(side, side);
    tables.central_inv_cube = Allocate_Body_Vector(side);
    tables.pair_inv_cube = Allocate_Matrix(side, side);
    tables.central_inv_fifth = Allocate_Body_Vector(side);
    tables.pair_inv_fifth = Allocate_Matrix(side, side);
    tables.interaction_mask = Allocate_Int_Matrix(side, side);
    tables.position = Allocate_Matrix(3, side);
    tables.to_central_soa = Allocate_Matrix(3, side);
    tables.acceleration = Allocate_Matrix(3, side);
    if (!tables.mass || !tables.to_central || !tables.pair_delta[0] || !tables.pair_delta[1] || !tables.pair_delta[2] ||
        !tables.central_inv_cube || !tables.pair_inv_cube || !tables.central_inv_fifth || !tables.pair_inv_fifth ||
        !tables.interaction_mask || !tables.position || !tables.to_central_soa || !tables.acceleration) {
        Free_Tables(tables);
        return 0;
    }

    for (int i = 1; i <= N; ++i)
        for (int j = 1; j <= N; ++j) tables.interaction_mask[i][j] = 1;
    for (int i = 1; i <= N; ++i) tables.interaction_mask[i][i] = 0;
    for (int i = 0; i <= N; ++i) tables.mass[i] = masses[i];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i <= N; ++i)
            for (int j = 0; j <= N; ++j) tables.pair_delta[c][i][j] = 0.0;
    for (int i = 1; i <= N; ++i) {
        tables.pair_inv_cube[i][i] = 1.0;
        tables.pair_inv_fifth[i][i] = 1.0;
    }

    system.derivative_function = Compute_Accelerations;
    if (Integrator_Prepare(system, length) == 0) {
        Free_Tables(tables);
        return 0;
    }

    Stop_Chaos_Indicators(system);  // their deviation had the previous model's size
    Body_Tables old = Current_Tables(system);
    system.Bodies = N;
    system.coordinate_count = coordinates;
    system.state_length = length;
    Install_Tables(system, tables);
    Free_Tables(old);
    List_Massive_Bodies(system);
    system.model_ready = true;
    Cancel_Frame_Part(system);  // its work state belonged to the previous model
    return 1;
}

void Release_Bodies(System& system)
{
    Stop_Chaos_Indicators(system);
    Body_Tables old = Current_Tables(system);
    Free_Tables(old);
    Install_Tables(system, Body_Tables{});
    Core_Free(system.Work_State);
    Core_Free(system.Work_Derivative);
    system.Work_State = system.Work_Derivative = nullptr;
    Core_Free(system.Adaptive_Memory);
    Core_Free(system.Work_Adaptive_Memory);
    Core_Free(system.adaptive_work);
    system.Adaptive_Memory = system.Work_Adaptive_Memory = system.adaptive_work = nullptr;
    system.integrator_length = system.integrator_coordinates = 0;
    system.Bodies = system.coordinate_count = system.state_length = 0;
    system.pulls_of_massive_only = false;
    system.massive_count = 0;
    system.model_ready = false;
    system.part_steps_done = -1;
}
