// What it costs a map's point to look for its end inside its frames: one
// point (MEGNO, 100 frames of 10 steps) looking only between frames
// (checks 1), after every step (checks 0, the default) and after every
// fifth step (checks 2), for systems of 2, 6 and 30 bodies. The ratio of
// the times at equal bodies is the figure: the share of a point's time the
// looks take.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/analysis.h"
#include "core/core.h"
#include "scenario/scenario.h"

namespace {

// Body N, the one mapped, a test body outside N - 1 planets of a
// hundred-thousandth of the star's mass on circles 0.3 apart (2: one planet).
System* Map_System(int N)
{
    std::vector<double> masses(N + 1, 1e-5), radii(N + 1, 0.01);
    std::vector<double> elements(6 * (N + 1), 0.0);
    masses[0] = 1.0;
    masses[N] = 0.0;
    for (int j = 1; j <= N; ++j) {
        elements[6 * j] = 1.0 + 0.3 * (j - 1) + (j == N ? 0.3 : 0.0);
        elements[6 * j + 1] = j == N ? 0.1 : 0.02;
        elements[6 * j + 3] = 137.5 * j;
    }
    System_Description d{};
    d.bodies = N;
    d.step_size = 0.02;
    d.steps_per_frame = 10;
    d.masses = masses.data();
    d.elements = reinterpret_cast<const double(*)[6]>(elements.data());
    d.radii = radii.data();
    d.name = "map";
    System* held = Create_System(0);
    if (held == nullptr || Load_System(*held, d) != 0 || Build_States(*held) == 0) {
        Free_System(held);
        return nullptr;
    }
    System* base = Map_Base(*held);
    Free_System(held);
    return base;
}

void Map_Point_Looks(benchmark::State& s)
{
    const int N = static_cast<int>(s.range(0));
    const System_Ptr base(Map_System(N));
    if (base == nullptr) {
        s.SkipWithError("the map's system does not load");
        return;
    }
    Map_Definition map;
    map.body = N;
    map.x_element = MAP_A;
    map.x_values = {1.0 + 0.3 * (N - 1) + 0.3};
    map.frames = 100;
    map.checks = s.range(1);
    long long frames = 0;
    for (auto _ : s) {
        const Map_Point point = Map_Run_Point(*base, map, 0, nullptr);
        frames += point.frames;
        benchmark::DoNotOptimize(point.value);
    }
    if (frames != s.iterations() * map.frames) s.SkipWithError("the point ended early");
    s.SetItemsProcessed(frames * 10);  // steps
}
BENCHMARK(Map_Point_Looks)
    ->ArgsProduct({{2, 6, 30}, {1, 0, 2}})
    ->ArgNames({"bodies", "checks"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
