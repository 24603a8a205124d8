// The fast evaluation and the fast integration agree with the straightforward
// ones bit for bit: on many states (sizes 0 to 99, planetary and random,
// near-coincident bodies, non-numbers), on every code path, and over whole runs;
// and so do systems of massive and test bodies mixed, whose evaluation may take
// only the massive bodies' pulls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"
#include "reference_nbody.h"

namespace {

enum Kind { PLANETARY, RANDOM, NEAR_COINCIDENT, SPECIAL };

// Sets up `system` for N bodies of the kind and returns a state for them.
std::vector<double> Make_State(System& system, int N, Kind kind, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> masses(N + 1);
    masses[0] = kind == RANDOM ? 0.5 + std::fabs(u(rng)) : 1.0;
    for (int j = 1; j <= N; ++j) masses[j] = kind == RANDOM ? std::fabs(u(rng)) : 1e-3 * std::fabs(u(rng));
    if (kind == SPECIAL && N >= 3) masses[2] = 0.0;
    EXPECT_EQ(Setup_Bodies(system, N, masses.data()), 1);
    std::vector<double> state(system.state_length);
    state[0] = u(rng);
    for (int j = 1; j <= N; ++j) {
        const double r = 0.5 + 0.1 * j, phase = 2.4 * j + u(rng);
        for (int c = 0; c < 3; ++c) {
            double x;
            switch (kind) {
            case PLANETARY: x = c == 0 ? r * std::cos(phase) : c == 1 ? r * std::sin(phase) : 0.01 * u(rng); break;
            case RANDOM: x = 10 * u(rng); break;
            case NEAR_COINCIDENT: x = (j % 2 ? 1.0 : 1.0 + 1e-12 * u(rng)) + (j / 2) * 0.25 * c; break;
            default: x = j % 3 == 0 ? 0.0 : u(rng); break;  // exact zeros, a massless body
            }
            state[Position_Index(j, c)] = x;
            state[system.coordinate_count + Position_Index(j, c)] = u(rng);
        }
    }
    if (kind == SPECIAL && N >= 4) {
        for (int c = 0; c < 3; ++c) state[Position_Index(4, c)] = state[Position_Index(1, c)];  // coincident
        state[Position_Index(3, 1)] = std::nan("");
    }
    return state;
}

// Bit for bit, except that any NaN matches any NaN: IEEE arithmetic does not
// define which payload or sign a NaN result carries, and compilers may swap
// the operands of a sum or product.
void Expect_Same_Bits(const std::vector<double>& a, const std::vector<double>& b, const char* what, int N, int kind)
{
    ASSERT_EQ(a.size(), b.size());
    int differ = 0, first = -1;
    for (size_t i = 0; i < a.size(); ++i) {
        const bool same = std::isnan(a[i]) ? std::isnan(b[i]) : std::memcmp(&a[i], &b[i], sizeof(double)) == 0;
        if (!same && differ++ == 0) first = static_cast<int>(i);
    }
    EXPECT_EQ(differ, 0) << what << " N=" << N << " kind=" << kind << ", first at " << first << ": "
                         << (first >= 0 ? a[first] : 0) << " vs " << (first >= 0 ? b[first] : 0);
}

TEST(FastModel, EveryPathMatchesTheReference)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(2026);
    std::vector<Derivative_Function> paths = {Compute_Accelerations, Compute_Accelerations_Portable};
    if (Accelerations_Have_AVX2()) paths.push_back(Compute_Accelerations_AVX2);
    if (Accelerations_Have_AVX512()) paths.push_back(Compute_Accelerations_AVX512);
    for (int N = 0; N <= 99; N += (N < 12 ? 1 : 7)) {
        for (int kind = PLANETARY; kind <= SPECIAL; ++kind) {
            const std::vector<double> state = Make_State(system, N, static_cast<Kind>(kind), rng);
            const double* to_central = system.To_Central;
            const double* inv_cube = system.Central_Inv_Cube;
            const int K = system.coordinate_count;
            std::vector<double> want(system.state_length, 7.0);
            Reference_Accelerations(system, 0.0, state.data(), want.data());
            const std::vector<double> tables[] = {std::vector<double>(to_central, to_central + K + 1),
                                                  std::vector<double>(inv_cube, inv_cube + N + 1)};
            for (Derivative_Function path : paths) {
                std::vector<double> got(system.state_length, -3.0);
                path(system, 0.0, state.data(), got.data());
                Expect_Same_Bits(got, want, "accelerations", N, kind);
                Expect_Same_Bits(std::vector<double>(to_central, to_central + K + 1), tables[0], "To_Central", N,
                                 kind);
                Expect_Same_Bits(std::vector<double>(inv_cube, inv_cube + N + 1), tables[1], "Central_Inv_Cube", N,
                                 kind);
            }
        }
    }
}

TEST(FastModel, PairTablesMatchTheReference)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(7);
    for (int N : {2, 5, 8, 9, 16, 17, 24, 33, 99}) {
        const std::vector<double> state = Make_State(system, N, RANDOM, rng);
        std::vector<double> out(system.state_length);
        Reference_Accelerations(system, 0.0, state.data(), out.data());
        auto tables = [N, &system]() {
            std::vector<double> all;
            for (int i = 1; i <= N; ++i)
                for (int j = 1; j <= N; ++j)
                    for (double v : {system.Pair_Inv_Cube[i][j], system.Pair_Inv_Fifth[i][j],
                                     system.Pair_Delta[0][i][j], system.Pair_Delta[1][i][j],
                                     system.Pair_Delta[2][i][j]})
                        all.push_back(v);
            return all;
        };
        const std::vector<double> want = tables();
        Compute_Accelerations(system, 0.0, state.data(), out.data());
        Expect_Same_Bits(tables(), want, "pair tables", N, RANDOM);
    }
}

// Whole runs, frame for frame: the fast Advance_Frame against reference steps.
TEST(FastModel, WholeRunsMatchFrameForFrame)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(99);
    for (int N : {1, 3, 8, 30, 99}) {
        const std::vector<double> start = Make_State(system, N, PLANETARY, rng);
        const int length = system.state_length;
        Free_State_Vector(system.Current_State);
        Free_State_Vector(system.Next_State);
        system.Current_State = Create_State_Vector(length);
        system.Next_State = Create_State_Vector(length);
        std::memcpy(system.Current_State, start.data(), sizeof(double) * length);
        Reset_History(system);
        system.step_size = 1e-3;
        system.steps_per_frame = 3;
        std::vector<double> reference = start, work(length);
        for (int frame = 1; frame <= (N == 99 ? 5 : 40); ++frame) {
            Advance_Frame(system);
            for (int s = 0; s < system.steps_per_frame; ++s)
                Reference_Step(system, reference.data(), system.step_size, work.data());
            ASSERT_EQ(std::memcmp(system.Current_State, reference.data(), sizeof(double) * length), 0)
                << "N=" << N << " frame " << frame;
        }
    }
}

}  // namespace

// ---- Test bodies: bodies of mass 0, which pull nothing -----------------------------

namespace {

// Body j's sum over the massive bodies only, from the tables the reference
// left: the central term, then (m_i * cube_ij) * d_ij for each i with a
// mass, ascending, then + 0.0. That is what the sum over every i gives,
// each test body's term being a zero (see accelerations.cpp).
std::vector<double> Massive_Terms_Only(const System& s)
{
    const int N = s.Bodies;
    std::vector<double> out(s.state_length, 0.0);
    for (int k = 1; k <= s.coordinate_count; ++k) {
        const int j = Body_Of(k), c = Coordinate_Of(k);
        double v = (s.Mass[0] * s.Central_Inv_Cube[j]) * s.To_Central[k];
        for (int i = 1; i <= N; ++i)
            if (i != j && s.Mass[i] != 0.0) v = v + (s.Mass[i] * s.Pair_Inv_Cube[i][j]) * s.Pair_Delta[c][i][j];
        out[k] = v + 0.0;
    }
    return out;
}

enum Layout { SPREAD, FLAT, SIGNED_ZEROS };

// N bodies of which `massive` have a mass (at random places among them, the
// rest test bodies of mass 0), on orbits of radius 0.5 + 0.1 j: SPREAD in
// three dimensions, FLAT with every z exactly 0, SIGNED_ZEROS with z = -0
// or +0 and some x exactly 0, where the sign of a zero sum shows.
std::vector<double> Test_Body_State(System& system, int N, int massive, Layout layout, std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> masses(N + 1, 0.0);
    masses[0] = 1.0;
    std::vector<int> order(N);
    for (int j = 0; j < N; ++j) order[j] = j + 1;
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < massive && k < N; ++k) masses[order[k]] = 1e-3 * (0.1 + std::fabs(u(rng)));
    EXPECT_EQ(Setup_Bodies(system, N, masses.data()), 1);
    std::vector<double> state(system.state_length, 0.0);
    for (int j = 1; j <= N; ++j) {
        const double r = 0.5 + 0.1 * j, phase = 2.4 * j + u(rng);
        double x[3] = {r * std::cos(phase), r * std::sin(phase), 0.01 * u(rng)};
        if (layout != SPREAD) x[2] = layout == SIGNED_ZEROS && j % 2 ? -0.0 : 0.0;
        if (layout == SIGNED_ZEROS && j % 3 == 0) x[0] = j % 2 ? -0.0 : 0.0;
        for (int c = 0; c < 3; ++c) {
            state[Position_Index(j, c)] = x[c];
            state[system.coordinate_count + Position_Index(j, c)] = c == 2 ? 0.0 : u(rng);
        }
    }
    return state;
}

// The tables as the rest of the code reads them after an evaluation: the
// vectors to the central body, its 1/r^3 and 1/r^5, and the pair tables'
// rows of the massive bodies (a test body's row is weighted by its mass 0).
std::vector<double> Tables_As_Read(const System& s)
{
    const int N = s.Bodies;
    std::vector<double> all(s.To_Central + 1, s.To_Central + 1 + s.coordinate_count);
    all.insert(all.end(), s.Central_Inv_Cube + 1, s.Central_Inv_Cube + 1 + N);
    all.insert(all.end(), s.Central_Inv_Fifth + 1, s.Central_Inv_Fifth + 1 + N);
    for (int i = 1; i <= N; ++i)
        if (s.Mass[i] != 0.0)
            for (int j = 1; j <= N; ++j)
                for (double v : {s.Pair_Inv_Cube[i][j], s.Pair_Inv_Fifth[i][j], s.Pair_Delta[0][i][j],
                                 s.Pair_Delta[1][i][j], s.Pair_Delta[2][i][j]})
                    all.push_back(v);
    return all;
}

std::vector<Derivative_Function> Every_Path()
{
    std::vector<Derivative_Function> paths = {Compute_Accelerations, Compute_Accelerations_Portable};
    if (Accelerations_Have_AVX2()) paths.push_back(Compute_Accelerations_AVX2);
    if (Accelerations_Have_AVX512()) paths.push_back(Compute_Accelerations_AVX512);
    return paths;
}

}  // namespace

// The argument on the straightforward evaluation itself: every sum over all
// bodies equals the sum over the massive ones + 0.0, signed zeros included.
TEST(FastModel, TestBodiesAddOnlyZeros)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(41);
    for (int N = 1; N <= 99; N += (N < 20 ? 1 : 6))
        for (int massive : {0, 1, 2, N / 4, N / 2})
            for (int layout = SPREAD; layout <= SIGNED_ZEROS; ++layout) {
                const std::vector<double> state = Test_Body_State(system, N, massive, Layout(layout), rng);
                std::vector<double> want(system.state_length);
                Reference_Accelerations(system, 0.0, state.data(), want.data());
                Expect_Same_Bits(Massive_Terms_Only(system), want, "massive terms only", N, layout);
            }
}

// Every path against the reference on systems of massive and test bodies
// mixed: the accelerations and the tables as read, for every size, for few
// massive bodies (the evaluation of their pulls only) and for many.
TEST(FastModel, TestBodiesMatchTheReferenceOnEveryPath)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(97);
    int zero_sums = 0;
    for (int N = 1; N <= 99; ++N)
        for (int massive : {0, 1, 3, N / 4, N / 3})
            for (int layout = SPREAD; layout <= SIGNED_ZEROS; ++layout) {
                const std::vector<double> state = Test_Body_State(system, N, massive, Layout(layout), rng);
                std::vector<double> want(system.state_length, 7.0);
                Reference_Accelerations(system, 0.0, state.data(), want.data());
                const std::vector<double> tables = Tables_As_Read(system);
                for (double v : want) zero_sums += v == 0.0;
                for (Derivative_Function path : Every_Path()) {
                    std::vector<double> got(system.state_length, -3.0);
                    path(system, 0.0, state.data(), got.data());
                    Expect_Same_Bits(got, want, "accelerations", N, layout);
                    Expect_Same_Bits(Tables_As_Read(system), tables, "tables as read", N, layout);
                }
            }
    EXPECT_GT(zero_sums, 0);  // the flat systems' z sums: the sign of a zero was tried
}

// Setup_Bodies takes the pulls of the massive bodies only where they are few
// and every mass is +0 or positive; a mass of -0 keeps the whole evaluation.
TEST(FastModel, WhichSystemsTakeTheMassivePullsOnly)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    struct Case {
        int N, massive;
        bool negative_zero, only;
    } cases[] = {{8, 1, false, false}, {9, 1, false, true},   {9, 2, false, true},  {9, 3, false, false},
                 {98, 1, false, true}, {98, 24, false, true}, {98, 25, false, false}, {98, 1, true, false},
                 {40, 0, false, true}};
    for (const Case& k : cases) {
        std::vector<double> masses(k.N + 1, 0.0);
        masses[0] = 1.0;
        for (int j = 0; j < k.massive; ++j) masses[k.N - 2 * j] = 1e-3;
        if (k.negative_zero) masses[2] = -0.0;
        ASSERT_EQ(Setup_Bodies(system, k.N, masses.data()), 1);
        EXPECT_EQ(system.pulls_of_massive_only, k.only) << k.N << " bodies, " << k.massive << " massive";
        EXPECT_EQ(system.massive_count, k.massive);
        for (int m = 1; m < system.massive_count; ++m)
            EXPECT_LT(system.massive_bodies[m - 1], system.massive_bodies[m]);
    }
}

// Bodies at one place. A test body on a massive one: the NaN of 0 * inf in
// the massive body's sum, as the model defines it, on every path. Two test
// bodies at one place: the reference makes both NaN by their 0 * inf, the
// evaluation of the massive pulls gives their pulls from the massive bodies,
// as for bodies that pull nothing.
TEST(FastModel, TestBodiesAtOnePlace)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(3);
    const int N = 30;
    std::vector<double> state = Test_Body_State(system, N, 2, SPREAD, rng);
    ASSERT_TRUE(system.pulls_of_massive_only);
    const int planet = system.massive_bodies[0];
    int test[2] = {0, 0};
    for (int j = 1, n = 0; j <= N && n < 2; ++j)
        if (system.Mass[j] == 0.0) test[n++] = j;

    std::vector<double> on_planet = state;
    for (int c = 0; c < 3; ++c) on_planet[Position_Index(test[0], c)] = state[Position_Index(planet, c)];
    std::vector<double> want(system.state_length);
    Reference_Accelerations(system, 0.0, on_planet.data(), want.data());
    EXPECT_TRUE(std::isnan(want[Position_Index(planet, 0)]));
    for (Derivative_Function path : Every_Path()) {
        std::vector<double> got(system.state_length);
        path(system, 0.0, on_planet.data(), got.data());
        Expect_Same_Bits(got, want, "a test body on a planet", N, 0);
    }

    std::vector<double> together = state;
    for (int c = 0; c < 3; ++c) together[Position_Index(test[1], c)] = state[Position_Index(test[0], c)];
    Reference_Accelerations(system, 0.0, together.data(), want.data());
    EXPECT_TRUE(std::isnan(want[Position_Index(test[0], 0)]));
    EXPECT_TRUE(std::isnan(want[Position_Index(test[1], 0)]));
    const std::vector<double> pulls = Massive_Terms_Only(system);
    for (double v : pulls) EXPECT_TRUE(std::isfinite(v));
    for (Derivative_Function path : Every_Path()) {
        std::vector<double> got(system.state_length);
        path(system, 0.0, together.data(), got.data());
        Expect_Same_Bits(got, pulls, "two test bodies at one place", N, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(std::memcmp(&got[Position_Index(test[0], c)], &got[Position_Index(test[1], c)], sizeof(double)),
                      0);
    }
}

// Whole runs of planets and test bodies, frame for frame, against reference
// steps: the small steps (up to 8 bodies) and the general ones.
TEST(FastModel, TestBodiesWholeRunsMatchFrameForFrame)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    std::mt19937_64 rng(98);
    struct Case {
        int N, massive;
        Layout layout;
    } cases[] = {{5, 1, SPREAD}, {8, 2, FLAT}, {12, 1, SPREAD}, {40, 3, FLAT}, {98, 1, SPREAD}, {99, 24, SIGNED_ZEROS}};
    for (const Case& k : cases) {
        const std::vector<double> start = Test_Body_State(system, k.N, k.massive, k.layout, rng);
        const int length = system.state_length;
        Free_State_Vector(system.Current_State);
        Free_State_Vector(system.Next_State);
        system.Current_State = Create_State_Vector(length);
        system.Next_State = Create_State_Vector(length);
        std::memcpy(system.Current_State, start.data(), sizeof(double) * length);
        Reset_History(system);
        system.step_size = 1e-3;
        system.steps_per_frame = 3;
        std::vector<double> reference = start, work(length);
        for (int frame = 1; frame <= 10; ++frame) {
            Advance_Frame(system);
            for (int s = 0; s < system.steps_per_frame; ++s)
                Reference_Step(system, reference.data(), system.step_size, work.data());
            ASSERT_EQ(std::memcmp(system.Current_State, reference.data(), sizeof(double) * length), 0)
                << "N=" << k.N << " frame " << frame;
        }
    }
}
