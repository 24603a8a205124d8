// The fast evaluation and the fast integration agree with the straightforward
// ones bit for bit: on many states (sizes 0 to 99, planetary and random,
// near-coincident bodies, non-numbers), on every code path, and over whole runs.
#include <gtest/gtest.h>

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
