// The N-body model, the integrator and the frame advance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"

namespace {

// Sets up a model and fresh state vectors holding `state`.
void Load_Model(int N, const std::vector<double>& masses)
{
    ASSERT_EQ(Setup_Bodies(N, masses.data()), 1);
    Free_State_Vector(Current_State);
    Free_State_Vector(Next_State);
    Current_State = Create_State_Vector(state_length);
    Next_State = Create_State_Vector(state_length);
    Reset_History();
}

std::vector<double> Accelerations(const std::vector<double>& state)
{
    std::vector<double> out(state_length, 12345.0);
    Compute_Accelerations(0.0, state.data(), out.data());
    return out;
}

TEST(Integrator, CoefficientsAreYoshidaSolutionA)
{
    ASSERT_EQ(Integrator_Prepare(7), 1);
    const double drift[8] = {0.3922568052387809,  0.510043411918459,   -0.4710533854097605, 0.06875316825252054,
                             0.06875316825252054, -0.4710533854097605, 0.510043411918459,   0.3922568052387809};
    const double kick[8] = {0.7845136104775619,  0.23557321335935624, -1.1776799841788772, 1.3151863206839183,
                            -1.1776799841788772, 0.23557321335935624, 0.7845136104775619,  0};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(Drift_Coefficients[i], drift[i]) << "c" << i + 1;
        EXPECT_EQ(Kick_Coefficients[i], kick[i]) << "d" << i + 1;
    }
    EXPECT_EQ(integrator_coordinates, 3);
}

double constant_acceleration = 0.0;
void Constant_Field(double, const double* state, double* out)
{
    for (int k = 1; k <= integrator_coordinates; ++k) out[k] = constant_acceleration;
    (void)state;
}

void Oscillator(double, const double* state, double* out) { out[1] = -state[1]; }

TEST(Integrator, FreeAndUniformMotion)
{
    struct Case {
        double a, q0, v0, h, q, v;
    } cases[] = {
        {0.0, 1.5, -0.25, 0.1, 1.5 - 0.025, -0.25},  // drift only: q + h v
        {2.0, 0.0, 0.0, 1.0, 1.0, 2.0},              // q = a/2, v = a
        {-3.0, 1.0, 0.5, 0.5, 1.0 + 0.25 - 0.375, 0.5 - 1.5},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Integrator_Prepare(3), 1);
        derivative_function = Constant_Field;
        constant_acceleration = c.a;
        double state[3] = {2.0, c.q0, c.v0};
        Integrator_Step(state, c.h);
        EXPECT_DOUBLE_EQ(state[0], 2.0 + c.h);
        EXPECT_NEAR(state[1], c.q, 1e-14);
        EXPECT_NEAR(state[2], c.v, 1e-14);
    }
}

TEST(Integrator, SixthOrderOnTheHarmonicOscillator)
{
    ASSERT_EQ(Integrator_Prepare(3), 1);
    derivative_function = Oscillator;
    double error[2];
    for (int run = 0; run < 2; ++run) {
        const int steps = 10 << run;
        const double h = 4.0 / steps;
        double in[3] = {0.0, 1.0, 0.0}, out[3];
        Integrator_Advance(in, steps, h, out);
        EXPECT_EQ(in[1], 1.0);  // input untouched
        error[run] = std::hypot(out[1] - std::cos(4.0), out[2] + std::sin(4.0));
    }
    const double ratio = error[0] / error[1];
    EXPECT_GT(ratio, 50.0);
    EXPECT_LT(ratio, 80.0);
}

TEST(Model, NoBodies)
{
    const std::vector<double> masses = {1.0};
    Load_Model(0, masses);
    EXPECT_EQ(state_length, 1);
    EXPECT_EQ(integrator_length, 1);
    const std::vector<double> out = Accelerations({3.0});
    EXPECT_EQ(out[0], 0.0);
    Current_State[0] = 0.0;
    step_size = 0.25;
    steps_per_frame = 4;
    Advance_Frame();
    EXPECT_EQ(Current_State[0], 1.0);
}

TEST(Model, OneBodyMatchesTheClosedForm)
{
    const double M = 2.0, m = 0.5;
    Load_Model(1, {M, m});
    const std::vector<double> state = {0.0, 0.3, -0.4, 1.2, 9.0, 9.0, 9.0};
    const std::vector<double> out = Accelerations(state);
    const double r = std::sqrt(0.09 + 0.16 + 1.44);
    const double factor = -(M * M * M) / ((M + m) * (M + m) * r * r * r);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[1 + c], factor * state[1 + c], 1e-14);
    for (int k : {0, 4, 5, 6}) EXPECT_EQ(out[k], 0.0) << k;
}

TEST(Model, PairTablesBarycentreAndMasslessBodies)
{
    const int N = 5;
    Load_Model(N, {1.0, 1e-3, 0.0, 3e-4, 2e-5, 0.0});
    std::vector<double> state(state_length);
    for (int k = 1; k < state_length; ++k) state[k] = std::sin(1.7 * k) * (1.0 + 0.1 * k);
    const std::vector<double> out = Accelerations(state);
    for (int c = 0; c < 3; ++c)
        for (int i = 1; i <= N; ++i)
            for (int j = 1; j <= N; ++j) {
                EXPECT_EQ(Pair_Delta[c][j][i], -Pair_Delta[c][i][j]);
                EXPECT_EQ(Pair_Inv_Cube[i][j], Pair_Inv_Cube[j][i]);
                EXPECT_EQ(Pair_Inv_Fifth[i][j], Pair_Inv_Fifth[j][i]);
            }
    for (int i = 1; i <= N; ++i) {
        EXPECT_EQ(Pair_Delta[0][i][i], 0.0);
        EXPECT_EQ(Pair_Inv_Cube[i][i], 1.0);
    }
    // The central body sits where the barycentre condition puts it.
    for (int c = 0; c < 3; ++c) {
        double p = To_Central[Position_Index(1, c)] + state[Position_Index(1, c)];
        double sum = Mass[0] * p;
        for (int j = 1; j <= N; ++j) sum += Mass[j] * state[Position_Index(j, c)];
        EXPECT_NEAR(sum, 0.0, 1e-15);
    }
    for (int k = 3 * N + 1; k <= 6 * N; ++k) EXPECT_EQ(out[k], 0.0);

    // A massless body exerts no force: moving it changes nobody else's acceleration.
    std::vector<double> moved = state;
    moved[Position_Index(2, 0)] += 0.5;
    const std::vector<double> out2 = Accelerations(moved);
    for (int j : {1, 3, 4, 5})
        for (int c = 0; c < 3; ++c) EXPECT_EQ(out2[Position_Index(j, c)], out[Position_Index(j, c)]) << j;
    EXPECT_NE(out2[Position_Index(2, 0)], out[Position_Index(2, 0)]);

    // The time argument is not used.
    std::vector<double> later(state_length);
    Compute_Accelerations(99.0, state.data(), later.data());
    EXPECT_EQ(std::memcmp(later.data(), out.data(), sizeof(double) * state_length), 0);
}

TEST(Model, SetupAgainResizesAndFailureKeepsTheModel)
{
    Load_Model(6, {1, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3, 1e-3});
    Load_Model(2, {1.0, 1e-3, 2e-3});
    EXPECT_EQ(Bodies, 2);
    EXPECT_EQ(coordinate_count, 6);
    EXPECT_EQ(state_length, 13);
    EXPECT_EQ(integrator_length, 13);
    const std::vector<double> before = Accelerations({0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});

    const double* old_mass = Mass;
    for (int budget = 0; budget < 60; ++budget) {
        core_allocation_budget = budget;
        const std::vector<double> masses(10, 1.0);
        const int result = Setup_Bodies(9, masses.data());
        core_allocation_budget = -1;
        if (result == 1) break;
        EXPECT_EQ(Bodies, 2);
        EXPECT_EQ(Mass, old_mass);
        EXPECT_EQ(integrator_length, 13);
        const std::vector<double> after = Accelerations({0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(std::memcmp(after.data(), before.data(), sizeof(double) * 13), 0);
    }
    EXPECT_EQ(Bodies, 9);
}

TEST(Frame, RecordsTheStateBeforeEachFrame)
{
    Load_Model(1, {1.0, 1e-3});
    const double initial[7] = {0, 1, 0, 0, 0, 1, 0};
    std::memcpy(Current_State, initial, sizeof initial);
    step_size = 0.01;
    steps_per_frame = 3;
    Advance_Frame();
    EXPECT_EQ(history_rows, 1);
    EXPECT_EQ(std::memcmp(History_Row(0), initial, sizeof initial), 0);
    EXPECT_EQ(std::memcmp(Current_State, Next_State, sizeof initial), 0);
    EXPECT_EQ(Current_State[0], (0.0 + 0.01 + 0.01) + 0.01);
    Advance_Frame();
    EXPECT_EQ(history_rows, 2);
    EXPECT_EQ(History_Row(1)[0], (0.0 + 0.01 + 0.01) + 0.01);
    EXPECT_NE(std::memcmp(History_Row(1), Current_State, sizeof initial), 0);

    // No steps: the time stays, a row is still recorded.
    for (int k : {0, -2}) {
        steps_per_frame = k;
        const double t = Current_State[0];
        Advance_Frame();
        EXPECT_EQ(Current_State[0], t);
    }
    EXPECT_EQ(history_rows, 4);
}

TEST(Frame, RecordingStopsAtTheBoundButTheSimulationGoesOn)
{
    Load_Model(1, {1.0, 1e-3});
    const double initial[7] = {0, 1, 0, 0, 0, 1, 0};
    std::memcpy(Current_State, initial, sizeof initial);
    step_size = 0.01;
    steps_per_frame = 1;
    history_rows = HISTORY_ROWS - 1;
    Advance_Frame();
    EXPECT_EQ(history_rows, HISTORY_ROWS);
    EXPECT_EQ(History_Row(HISTORY_ROWS - 1)[1], 1.0);
    for (int f = 0; f < 3; ++f) Advance_Frame();
    EXPECT_EQ(history_rows, HISTORY_ROWS);
    EXPECT_EQ(Current_State[0], ((0.01 + 0.01) + 0.01) + 0.01);
}

// A frame advanced in parts of any size is the whole frame, bit for bit:
// the same states, the same history rows, the same count of frames.
TEST(Frame, InPartsGivesTheBitsOfWholeFrames)
{
    const std::vector<double> masses = {1.0, 1e-3, 2e-3, 5e-4};
    const double initial[19] = {0, 1, 0, 0, 0, 1.5, 0.1, -2, 0, 0.2, 0, 1, 0, -0.8, 0, 0.05, 0.1, 0, -0.7};
    step_size = 0.01;
    steps_per_frame = 7;
    Load_Model(3, masses);
    std::memcpy(Current_State, initial, sizeof initial);
    for (int f = 0; f < 5; ++f) Advance_Frame();
    std::vector<double> whole(Current_State, Current_State + state_length);
    std::vector<double> rows(History_Row(0), History_Row(0) + 5 * state_length);

    for (long long part : {1LL, 2LL, 3LL, 6LL, 7LL, 100LL}) {
        Reset_History();
        std::memcpy(Current_State, initial, sizeof initial);
        int finished = 0, calls = 0;
        while (finished < 5) {
            const int r = Advance_Frame_Part(part);
            ASSERT_GE(r, 0);
            finished += r;
            ++calls;
            EXPECT_EQ(history_rows, finished) << "a row only when a frame is finished";
        }
        EXPECT_EQ(calls, 5 * ((7 + part - 1) / part)) << part;
        EXPECT_EQ(frames_since_start, 5);
        EXPECT_EQ(std::memcmp(Current_State, whole.data(), sizeof(double) * state_length), 0) << part;
        EXPECT_EQ(std::memcmp(History_Row(0), rows.data(), sizeof(double) * rows.size()), 0) << part;
    }

    // Between parts the finished frame stays in Next_State; a restart
    // abandons the frame in progress.
    Reset_History();
    std::memcpy(Current_State, initial, sizeof initial);
    ASSERT_EQ(Advance_Frame_Part(7), 1);
    const std::vector<double> first(Next_State, Next_State + state_length);
    EXPECT_EQ(Advance_Frame_Part(3), 0);
    EXPECT_TRUE(Frame_Part_In_Progress());
    EXPECT_EQ(std::memcmp(Next_State, first.data(), sizeof(double) * state_length), 0);
    const long long generation = history_generation;
    Reset_History();
    EXPECT_EQ(history_generation, generation + 1);
    EXPECT_FALSE(Frame_Part_In_Progress());
    std::memcpy(Current_State, initial, sizeof initial);
    ASSERT_EQ(Advance_Frame_Part(7), 1);
    EXPECT_EQ(std::memcmp(Next_State, first.data(), sizeof(double) * state_length), 0);

    // No steps per frame: each call finishes a frame at once.
    steps_per_frame = 0;
    EXPECT_EQ(Advance_Frame_Part(1), 1);
}

}  // namespace
