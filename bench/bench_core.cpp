// Cost of one acceleration evaluation and of one integration step for
// planetary systems of 8, 30 and 99 bodies.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/core.h"

namespace {

// A flat, well-separated system: body j on a circle of radius 1 + 0.1 j.
std::vector<double> Planetary_State(int N)
{
    std::vector<double> masses(N + 1, 1e-6);
    masses[0] = 1.0;
    Setup_Bodies(N, masses.data());
    std::vector<double> state(state_length, 0.0);
    for (int j = 1; j <= N; ++j) {
        const double r = 1.0 + 0.1 * j, phase = 2.399963 * j;
        state[Position_Index(j, 0)] = r * std::cos(phase);
        state[Position_Index(j, 1)] = r * std::sin(phase);
        state[Position_Index(j, 2)] = 0.01 * std::sin(3.0 * j);
        state[coordinate_count + Position_Index(j, 0)] = -std::sin(phase) / std::sqrt(r);
        state[coordinate_count + Position_Index(j, 1)] = std::cos(phase) / std::sqrt(r);
    }
    return state;
}

void Accelerations(benchmark::State& s)
{
    const std::vector<double> state = Planetary_State(static_cast<int>(s.range(0)));
    std::vector<double> out(state_length);
    for (auto _ : s) {
        Compute_Accelerations(0.0, state.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(Accelerations)->Arg(8)->Arg(30)->Arg(99);

void Step(benchmark::State& s)
{
    std::vector<double> state = Planetary_State(static_cast<int>(s.range(0)));
    for (auto _ : s) {
        Integrator_Step(state.data(), 1e-4);
        benchmark::DoNotOptimize(state.data());
    }
}
BENCHMARK(Step)->Arg(8)->Arg(30)->Arg(99);

}  // namespace

BENCHMARK_MAIN();
