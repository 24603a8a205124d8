// The N-body model, the integrator and the frame advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"

namespace {

// Each test has a system of its own, whose history may hold every row.
class With_System : public testing::Test {
protected:
    // The fixture holds the system through System_Ptr for the whole test, and `system` is a
    // reference to it, so every test starts from a freshly created system.
    const System_Ptr held{Create_System()};
    System& system = *held;
};
// The three fixtures add nothing to With_System and only group the tests under the integrator, the
// model and the frame advance.
class Integrator : public With_System {};
class Model : public With_System {};
class Frame : public With_System {};

// Sets up a model in `system` and fresh, zero-filled state vectors.
void Load_Model(System& system, int N, const std::vector<double>& masses)
{
    // The masses come in the order central mass, then one per body, so N bodies take N+1 entries;
    // for example `{M, m}` for one body sets Mass[0] to M.
    ASSERT_EQ(Setup_Bodies(system, N, masses.data()), 1);
    // The state length depends on N, so the old vectors are released and rebuilt at the new
    // state_length. Otherwise they could be shorter than the model now expects.
    Free_State_Vector(system.Current_State);
    Free_State_Vector(system.Next_State);
    system.Current_State = Create_State_Vector(system.state_length);
    system.Next_State = Create_State_Vector(system.state_length);
    // Resetting the history drops rows and frame counts left from an earlier model, so later
    // checks of history_rows and frames_since_start start at zero.
    Reset_History(system);
}

std::vector<double> Accelerations(System& system, const std::vector<double>& state)
{
    // Each entry starts at 12345.0, so any slot that Compute_Accelerations leaves unwritten stands
    // out. The tests that expect zeros in the time and velocity slots rely on this.
    std::vector<double> out(system.state_length, 12345.0);
    Compute_Accelerations(system, 0.0, state.data(), out.data());
    return out;
}

TEST_F(Integrator, CoefficientsAreYoshidaSolutionA)
{
    // Here the argument 7 is a state length: one time slot plus three positions and three
    // velocities, which gives the 3 integrator_coordinates checked below.
    ASSERT_EQ(Integrator_Prepare(system, 7), 1);
    // The drift row reads the same forwards and backwards, and the kick row does too over its
    // first seven entries, with a zero eighth. Each drift entry is the mean of two neighbouring
    // kicks: (0.7845… + 0.2355…)/2 = 0.5100….
    const double drift[8] = {0.3922568052387809,  0.510043411918459,   -0.4710533854097605, 0.06875316825252054,
                             0.06875316825252054, -0.4710533854097605, 0.510043411918459,   0.3922568052387809};
    const double kick[8] = {0.7845136104775619,  0.23557321335935624, -1.1776799841788772, 1.3151863206839183,
                            -1.1776799841788772, 0.23557321335935624, 0.7845136104775619,  0};
    for (int i = 0; i < 8; ++i) {
        // The comparison is exact, so the prepared tables must match these literals bit for bit.
        EXPECT_EQ(system.Drift_Coefficients[i], drift[i]) << "c" << i + 1;
        EXPECT_EQ(system.Kick_Coefficients[i], kick[i]) << "d" << i + 1;
    }
    EXPECT_EQ(system.integrator_coordinates, 3);
}

// This is a file-scope value read by Constant_Field. Each case sets it after installing the
// function and before the step.
double constant_acceleration = 0.0;
void Constant_Field(System& system, double, const double* state, double* out)
{
    // Accelerations sit at the position indices 1 to integrator_coordinates, the same layout the
    // state uses for positions.
    for (int k = 1; k <= system.integrator_coordinates; ++k) out[k] = constant_acceleration;
    (void)state;
}

// With length 3 the state is {time, q, v}, and q'' = -q has the solution q = cos t, v = -sin t
// when q(0)=1 and v(0)=0.
void Oscillator(System&, double, const double* state, double* out) { out[1] = -state[1]; }

TEST_F(Integrator, FreeAndUniformMotion)
{
    struct Case {
        // Each case holds the acceleration a, the start q0 and v0, the step h, and the expected q
        // and v after one step.
        double a, q0, v0, h, q, v;
    } cases[] = {
        {0.0, 1.5, -0.25, 0.1, 1.5 - 0.025, -0.25},  // drift only: q + h v
        {2.0, 0.0, 0.0, 1.0, 1.0, 2.0},              // q = a/2, v = a
        {-3.0, 1.0, 0.5, 0.5, 1.0 + 0.25 - 0.375, 0.5 - 1.5},
    };
    for (const Case& c : cases) {
        // Preparing again for each case resets the integrator before a new derivative function and
        // field are installed.
        ASSERT_EQ(Integrator_Prepare(system, 3), 1);
        system.derivative_function = Constant_Field;
        constant_acceleration = c.a;
        double state[3] = {2.0, c.q0, c.v0};
        Integrator_Step(system, state, c.h);
        // The time slot advances by exactly h, whatever the field.
        EXPECT_DOUBLE_EQ(state[0], 2.0 + c.h);
        EXPECT_NEAR(state[1], c.q, 1e-14);
        EXPECT_NEAR(state[2], c.v, 1e-14);
    }
}

TEST_F(Integrator, SixthOrderOnTheHarmonicOscillator)
{
    ASSERT_EQ(Integrator_Prepare(system, 3), 1);
    system.derivative_function = Oscillator;
    double error[2];
    for (int run = 0; run < 2; ++run) {
        // The runs use 10 and then 20 steps over a fixed span of 4, so h goes from 0.4 to 0.2.
        const int steps = 10 << run;
        const double h = 4.0 / steps;
        double in[3] = {0.0, 1.0, 0.0}, out[3];
        Integrator_Advance(system, in, steps, h, out);
        // Integrator_Advance writes its result to `out` and leaves `in` as it was.
        EXPECT_EQ(in[1], 1.0);  // input untouched
        // The error is the distance in phase space from the exact point (cos 4, -sin 4).
        error[run] = std::hypot(out[1] - std::cos(4.0), out[2] + std::sin(4.0));
    }
    const double ratio = error[0] / error[1];
    // For a sixth-order method, halving h divides the error by about 2^6 = 64. The bounds 50 to 80
    // allow for terms of higher order.
    EXPECT_GT(ratio, 50.0);
    EXPECT_LT(ratio, 80.0);
}

TEST_F(Model, NoBodies)
{
    const std::vector<double> masses = {1.0};
    Load_Model(system, 0, masses);
    // With zero bodies only the time slot is left, so both lengths are 1.
    EXPECT_EQ(system.state_length, 1);
    EXPECT_EQ(system.integrator_length, 1);
    const std::vector<double> out = Accelerations(system, {3.0});
    EXPECT_EQ(out[0], 0.0);
    system.Current_State[0] = 0.0;
    system.step_size = 0.25;
    system.steps_per_frame = 4;
    // With no bodies, a frame only moves the time on: 4 steps of 0.25 take it from 0 to 1.
    Advance_Frame(system);
    EXPECT_EQ(system.Current_State[0], 1.0);
}

TEST_F(Model, OneBodyMatchesTheClosedForm)
{
    const double M = 2.0, m = 0.5;
    Load_Model(system, 1, {M, m});
    // The layout is {time, x, y, z, vx, vy, vz}. The 9.0 velocities must not leak into the
    // accelerations.
    const std::vector<double> state = {0.0, 0.3, -0.4, 1.2, 9.0, 9.0, 9.0};
    const std::vector<double> out = Accelerations(system, state);
    // Here r = sqrt(1.69) = 1.3.
    const double r = std::sqrt(0.09 + 0.16 + 1.44);
    // The acceleration is factor·position, with factor = -M³/((M+m)² r³) = -8/(6.25·2.197) for
    // these numbers.
    const double factor = -(M * M * M) / ((M + m) * (M + m) * r * r * r);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[1 + c], factor * state[1 + c], 1e-14);
    // The time slot and the three velocity slots must be written as zero.
    for (int k : {0, 4, 5, 6}) EXPECT_EQ(out[k], 0.0) << k;
}

TEST_F(Model, PairTablesBarycentreAndMasslessBodies)
{
    const int N = 5;
    // The third mass entry is Mass[2] = 0.0, so body 2 is massless.
    Load_Model(system, N, {1.0, 1e-3, 0.0, 3e-4, 2e-5, 0.0});
    const int length = system.state_length;
    std::vector<double> state(length);
    for (int k = 1; k < length; ++k) state[k] = std::sin(1.7 * k) * (1.0 + 0.1 * k);
    const std::vector<double> out = Accelerations(system, state);
    for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= N; ++j) {
                // The delta tables must be antisymmetric and the inverse power tables symmetric in
                // the two body indices, exactly and not just within rounding.
                EXPECT_EQ(system.Pair_Delta[c][j][i], -system.Pair_Delta[c][i][j]);
                EXPECT_EQ(system.Pair_Inv_Cube[i][j], system.Pair_Inv_Cube[j][i]);
                EXPECT_EQ(system.Pair_Inv_Fifth[i][j], system.Pair_Inv_Fifth[j][i]);
            }
    for (int i = 1; i <= N; ++i) {
        EXPECT_EQ(system.Pair_Delta[0][i][i], 0.0);
        // On the diagonal the delta is 0 and the inverse cube is 1.
        EXPECT_EQ(system.Pair_Inv_Cube[i][i], 1.0);
    }
    // The central body sits where the barycentre condition puts it.
    for (int c = 0; c < 3; ++c) {
        // Adding To_Central to body 1's position gives the central body's position p. The
        // mass-weighted sum Mass[0]·p + Σ Mass[j]·x_j must then vanish.
        double p = system.To_Central[Position_Index(1, c)] + state[Position_Index(1, c)];
        double sum = system.Mass[0] * p;
        for (int j = 1; j <= N; ++j) sum += system.Mass[j] * state[Position_Index(j, c)];
        EXPECT_NEAR(sum, 0.0, 1e-15);
    }
    // Indices 3N+1 to 6N are the velocity slots, and their outputs are zero.
    for (int k = 3 * N + 1; k <= 6 * N; ++k) EXPECT_EQ(out[k], 0.0);

    // A massless body exerts no force: moving it changes nobody else's acceleration.
    std::vector<double> moved = state;
    // Moving massless body 2 by 0.5 in x changes only its own acceleration. The other bodies must
    // match bit for bit.
    moved[Position_Index(2, 0)] += 0.5;
    const std::vector<double> out2 = Accelerations(system, moved);
    for (int j : {1, 3, 4, 5})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out2[Position_Index(j, c)], out[Position_Index(j, c)]) << j;
    EXPECT_NE(out2[Position_Index(2, 0)], out[Position_Index(2, 0)]);

    // The time argument is not used.
    std::vector<double> later(length);
    // Calling with t = 99 instead of 0 must give identical bytes.
    Compute_Accelerations(system, 99.0, state.data(), later.data());
    EXPECT_EQ(std::memcmp(later.data(), out.data(), sizeof(double) * length), 0);
}

TEST_F(Model, SetupAgainResizesAndFailureKeepsTheModel)
{
    Load_Model(system, 6, {1, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3});
    Load_Model(system, 2, {1.0, 1e-3, 2e-3});
    EXPECT_EQ(system.Bodies, 2);
    EXPECT_EQ(system.coordinate_count, 6);
    // For 2 bodies the state length is 1 + 2·6 = 13.
    EXPECT_EQ(system.state_length, 13);
    EXPECT_EQ(system.integrator_length, 13);
    const std::vector<double> before = Accelerations(system, {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});

    const double* old_mass = system.Mass;
    for (int budget = 0; budget < 60; ++budget) {
        // The budget is a file-scope limit on allocations inside core. Budgets 0, 1, 2, … are
        // tried until Setup_Bodies with 9 bodies succeeds, and -1 lifts the limit again before any
        // other call.
        core_allocation_budget = budget;
        const std::vector<double> masses(10, 1.0);
        const int result = Setup_Bodies(system, 9, masses.data());
        core_allocation_budget = -1;
        // After each failure the old 2-body model must remain whole: the same Mass pointer, the
        // same lengths and the same acceleration bytes.
        if (result == 1) break;
        EXPECT_EQ(system.Bodies, 2);
        EXPECT_EQ(system.Mass, old_mass);
        EXPECT_EQ(system.integrator_length, 13);
        const std::vector<double> after = Accelerations(system, {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(std::memcmp(after.data(), before.data(), sizeof(double) * 13), 0);
    }
    // This holds only if some budget below 60 let the setup through.
    EXPECT_EQ(system.Bodies, 9);
}

TEST_F(Frame, RecordsTheStateBeforeEachFrame)
{
    Load_Model(system, 1, {1.0, 1e-3});
    const double initial[7] = {0, 1, 0, 0, 0, 1, 0};
    // The initial state puts one body at x = 1 with vy = 1, at time 0.
    std::memcpy(system.Current_State, initial, sizeof initial);
    system.step_size = 0.01;
    system.steps_per_frame = 3;
    Advance_Frame(system);
    EXPECT_EQ(system.history_rows, 1);
    // Row 0 holds the state from before the frame, not after it.
    EXPECT_EQ(std::memcmp(History_Row(system, 0), initial, sizeof initial), 0);
    // At the end of a frame, Current_State and Next_State hold the same state.
    EXPECT_EQ(std::memcmp(system.Current_State, system.Next_State, sizeof initial), 0);
    // Time builds up by adding step_size once per step, left to right, so the exact comparison
    // needs this order of sums.
    EXPECT_EQ(system.Current_State[0], (0.0 + 0.01 + 0.01) + 0.01);
    Advance_Frame(system);
    EXPECT_EQ(system.history_rows, 2);
    EXPECT_EQ(History_Row(system, 1)[0], (0.0 + 0.01 + 0.01) + 0.01);
    // Row 1 is the start of the second frame, so it differs from the state after it.
    EXPECT_NE(std::memcmp(History_Row(system, 1), system.Current_State, sizeof initial), 0);

    // No steps: the time stays, a row is still recorded.
    for (int k : {0, -2}) {
        // A step count of zero or below takes no steps but still records a row. That brings the
        // count to 4.
        system.steps_per_frame = k;
        const double t = system.Current_State[0];
        Advance_Frame(system);
        EXPECT_EQ(system.Current_State[0], t);
    }
    EXPECT_EQ(system.history_rows, 4);
}

// Recording stops at the system's capacity, the whole history's or one it
// was made with (0: nothing is recorded), and the frames go on.
void Expect_Recording_Stops_At_The_Capacity(System& system)
{
    // The capacity is read first. Load_Model resets the row count but not the capacity.
    const int capacity = system.history_capacity;
    Load_Model(system, 1, {1.0, 1e-3});
    const double initial[7] = {0, 1, 0, 0, 0, 1, 0};
    std::memcpy(system.Current_State, initial, sizeof initial);
    system.step_size = 0.01;
    system.steps_per_frame = 1;
    if (capacity > 0) {
        // Setting history_rows directly puts the next row in the last slot. That row holds the
        // initial x = 1.0.
        system.history_rows = capacity - 1;
        Advance_Frame(system);
        EXPECT_EQ(system.history_rows, capacity);
        EXPECT_EQ(History_Row(system, capacity - 1)[1], 1.0) << capacity;
    } else {
        Advance_Frame(system);
    }
    for (int f = 0; f < 3; ++f) Advance_Frame(system);
    EXPECT_EQ(system.history_rows, capacity);
    // The frame count goes on past the capacity: 4 frames are counted even when no row is stored.
    EXPECT_EQ(system.frames_since_start, 4) << capacity;
    EXPECT_EQ(system.Current_State[0], ((0.01 + 0.01) + 0.01) + 0.01) << capacity;
}

TEST_F(Frame, RecordingStopsAtTheBoundButTheSimulationGoesOn)
{
    // A default system is created with HISTORY_ROWS rows.
    ASSERT_EQ(system.history_capacity, HISTORY_ROWS);
    Expect_Recording_Stops_At_The_Capacity(system);
    for (int capacity : {3, 1, 0}) {
        // Capacity 0 takes the else branch, where no row is ever written.
        const System_Ptr smaller(Create_System(capacity));
        ASSERT_EQ(smaller->history_capacity, capacity);
        Expect_Recording_Stops_At_The_Capacity(*smaller);
    }
}

// A frame advanced in parts of any size is the whole frame, bit for bit:
// the same states, the same history rows, the same count of frames.
TEST_F(Frame, InPartsGivesTheBitsOfWholeFrames)
{
    const std::vector<double> masses = {1.0, 1e-3, 2e-3, 5e-4};
    const double initial[19] = {0, 1, 0, 0, 0, 1.5, 0.1, -2, 0, 0.2, 0, 1, 0, -0.8, 0, 0.05, 0.1, 0, -0.7};
    // step_size and steps_per_frame are set before Load_Model, and the results show they survive
    // it.
    system.step_size = 0.01;
    system.steps_per_frame = 7;
    Load_Model(system, 3, masses);
    const int length = system.state_length;
    std::memcpy(system.Current_State, initial, sizeof initial);
    for (int f = 0; f < 5; ++f) Advance_Frame(system);
    std::vector<double> whole(system.Current_State, system.Current_State + length);
    // The five rows are read as one block, so History_Row rows lie next to each other at a stride
    // of state_length.
    std::vector<double> rows(History_Row(system, 0), History_Row(system, 0) + 5 * length);

    // Advance_Frame_Part returns the number of frames it finished, and the sum of those returns
    // counts finished frames.
    for (long long part : {1LL, 2LL, 3LL, 6LL, 7LL, 100LL}) {
        Reset_History(system);
        std::memcpy(system.Current_State, initial, sizeof initial);
        int finished = 0, calls = 0;
        while (finished < 5) {
            const int r = Advance_Frame_Part(system, part);
            ASSERT_GE(r, 0);
            finished += r;
            ++calls;
            EXPECT_EQ(system.history_rows, finished) << "a row only when a frame is finished";
        }
        // A part never runs into the next frame, so a frame takes ceil(7/part) calls. For part 3
        // that is 3 calls (3, 3, 1) per frame, 15 in all. For part 100 it is one call per frame.
        EXPECT_EQ(calls, 5 * ((7 + part - 1) / part)) << part;
        EXPECT_EQ(system.frames_since_start, 5);
        EXPECT_EQ(std::memcmp(system.Current_State, whole.data(), sizeof(double) * length), 0) << part;
        EXPECT_EQ(std::memcmp(History_Row(system, 0), rows.data(), sizeof(double) * rows.size()), 0) << part;
    }

    // Between parts the finished frame stays in Next_State; a restart
    // abandons the frame in progress.
    Reset_History(system);
    std::memcpy(system.Current_State, initial, sizeof initial);
    ASSERT_EQ(Advance_Frame_Part(system, 7), 1);
    const std::vector<double> first(system.Next_State, system.Next_State + length);
    // An unfinished part returns 0 and leaves the last finished frame's state in Next_State.
    EXPECT_EQ(Advance_Frame_Part(system, 3), 0);
    EXPECT_TRUE(Frame_Part_In_Progress(system));
    EXPECT_EQ(std::memcmp(system.Next_State, first.data(), sizeof(double) * length), 0);
    const long long generation = system.history_generation;
    Reset_History(system);
    // Reset_History bumps history_generation by one and abandons the frame in progress.
    EXPECT_EQ(system.history_generation, generation + 1);
    EXPECT_FALSE(Frame_Part_In_Progress(system));
    std::memcpy(system.Current_State, initial, sizeof initial);
    ASSERT_EQ(Advance_Frame_Part(system, 7), 1);
    EXPECT_EQ(std::memcmp(system.Next_State, first.data(), sizeof(double) * length), 0);

    // No steps per frame: each call finishes a frame at once.
    system.steps_per_frame = 0;
    // With steps_per_frame 0, a frame finishes at the first call whatever part is asked.
    EXPECT_EQ(Advance_Frame_Part(system, 1), 1);
}

// Two systems share nothing: advancing one, whole or in parts, leaves the
// other's states and history as they were, and systems advanced in turn
// give the bits each gives alone.
TEST(Systems, SideBySideShareNothing)
{
    const double initial_a[19] = {0, 1, 0, 0, 0, 1.5, 0.1, -2, 0, 0.2, 0, 1, 0, -0.8, 0, 0.05, 0.1, 0, -0.7};
    const double initial_b[7] = {0, 1, 0, 0, 0, 1, 0};
    // The start lambda gives both systems their models, their initial states and different step
    // settings. It is used twice, so both pairs start the same.
    auto start = [&](System& a, System& b) {
        Load_Model(a, 3, {1.0, 1e-3, 2e-3, 5e-4});
        Load_Model(b, 1, {1.0, 1e-3});
        std::memcpy(a.Current_State, initial_a, sizeof initial_a);
        std::memcpy(b.Current_State, initial_b, sizeof initial_b);
        a.step_size = 0.01;
        a.steps_per_frame = 7;
        b.step_size = 0.02;
        b.steps_per_frame = 3;
    };
    // Each alone.
    const System_Ptr alone_a(Create_System()), alone_b(Create_System());
    start(*alone_a, *alone_b);
    for (int f = 0; f < 4; ++f) Advance_Frame(*alone_a);
    for (int f = 0; f < 4; ++f) Advance_Frame(*alone_b);

    const System_Ptr held_a(Create_System()), held_b(Create_System());
    System& a = *held_a;
    System& b = *held_b;
    start(a, b);
    Advance_Frame(b);
    const std::vector<double> b_after_one(b.Current_State, b.Current_State + b.state_length);
    const std::vector<double> b_row(History_Row(b, 0), History_Row(b, 0) + b.state_length);
    for (int f = 0; f < 3; ++f) Advance_Frame(a);
    // System a is now 2 steps into its fourth frame while b is idle. The checks below show that
    // b's state and row did not change.
    EXPECT_EQ(Advance_Frame_Part(a, 2), 0);
    EXPECT_EQ(std::memcmp(b.Current_State, b_after_one.data(), sizeof(double) * b.state_length), 0);
    EXPECT_EQ(std::memcmp(History_Row(b, 0), b_row.data(), sizeof(double) * b.state_length), 0);
    EXPECT_EQ(b.history_rows, 1);
    EXPECT_FALSE(Frame_Part_In_Progress(b));
    // In turn: b's frames between a's parts.
    for (int f = 1; f < 4; ++f) Advance_Frame(b);
    while (Advance_Frame_Part(a, 2) == 0) Advance_Frame_Part(b, 1);
    EXPECT_EQ(std::memcmp(a.Current_State, alone_a->Current_State, sizeof(double) * a.state_length), 0);
    EXPECT_EQ(std::memcmp(History_Row(a, 0), History_Row(*alone_a, 0), sizeof(double) * 4 * a.state_length), 0);
    EXPECT_EQ(a.history_rows, 4);
    // Cancelling drops b's unfinished fifth frame. Its Current_State stays as after four frames,
    // and its rows stay at 4.
    Cancel_Frame_Part(b);
    EXPECT_EQ(std::memcmp(b.Current_State, alone_b->Current_State, sizeof(double) * b.state_length), 0);
    EXPECT_EQ(b.history_rows, 4);
}

}  // namespace
