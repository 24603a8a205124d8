// Cost of one acceleration evaluation, one integration step and whole runs,
// for the fast code and the straightforward reference compiled into the same
// binary (the ratio of the two is the figure that matters on a noisy machine);
// the same with the chaos indicators' variational equations, against the
// plain steps; a planet with test bodies against as many light bodies; and the points a second of a stability map on 1 to 8 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"
#include "scenario/scenario.h"
#include "tests/reference_nbody.h"
#include "analysis/analysis.h"

namespace {

// A flat, well-separated system: body j on a circle of radius 1 + 0.1 j,
// its model set up in `system`.
std::vector<double> Planetary_State(System& system, int N)
{
    std::vector<double> masses(N + 1, 1e-6);
    masses[0] = 1.0;
    Setup_Bodies(system, N, masses.data());
    const int coordinate_count = system.coordinate_count;
    std::vector<double> state(system.state_length, 0.0);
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

template <Derivative_Function Evaluate>
void Accelerations(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    const std::vector<double> state = Planetary_State(system, static_cast<int>(s.range(0)));
    std::vector<double> out(system.state_length);
    for (auto _ : s) {
        Evaluate(system, 0.0, state.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(Accelerations, Reference_Accelerations)->Arg(6)->Arg(8)->Arg(30)->Arg(99);
BENCHMARK_TEMPLATE(Accelerations, Compute_Accelerations)->Arg(6)->Arg(8)->Arg(30)->Arg(99);
BENCHMARK_TEMPLATE(Accelerations, Compute_Accelerations_Portable)->Arg(8)->Arg(30)->Arg(99);
BENCHMARK_TEMPLATE(Accelerations, Compute_Accelerations_AVX2)->Arg(8)->Arg(30)->Arg(99);

// The floor set by the square-root and divide units: only the evaluation's
// 1/((s*s)*sqrt(s)), once per pair and once per body, as one vectorised loop
// (the widest the machine has, as the evaluation picks it).
__attribute__((target("avx512f,prefer-vector-width=512"))) void Inverse_Fifths_512(const double* s, double* q, int n)
{
    for (int k = 0; k < n; ++k) q[k] = 1.0 / ((s[k] * s[k]) * std::sqrt(s[k]));
}
void Inverse_Fifths_Any(const double* s, double* q, int n)
{
    for (int k = 0; k < n; ++k) q[k] = 1.0 / ((s[k] * s[k]) * std::sqrt(s[k]));
}

void Divider_Bound(benchmark::State& st)
{
    const int N = static_cast<int>(st.range(0));
    const int n = N * (N - 1) / 2 + N;
    std::vector<double> s(n), q(n);
    for (int k = 0; k < n; ++k) s[k] = 1.0 + 1e-3 * k;
    const bool wide = Accelerations_Have_AVX512();
    for (auto _ : st) {
        if (wide) Inverse_Fifths_512(s.data(), q.data(), n);
        else Inverse_Fifths_Any(s.data(), q.data(), n);
        benchmark::DoNotOptimize(q.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(Divider_Bound)->Arg(6)->Arg(8)->Arg(30)->Arg(99);

void Step_Reference(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    std::vector<double> state = Planetary_State(system, static_cast<int>(s.range(0)));
    std::vector<double> work(system.state_length);
    for (auto _ : s) {
        Reference_Step(system, state.data(), 1e-4, work.data());
        benchmark::DoNotOptimize(state.data());
    }
}
BENCHMARK(Step_Reference)->Arg(6)->Arg(8)->Arg(30)->Arg(99);

void Step(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    std::vector<double> state = Planetary_State(system, static_cast<int>(s.range(0)));
    for (auto _ : s) {
        Integrator_Step(system, state.data(), 1e-4);
        benchmark::DoNotOptimize(state.data());
    }
}
BENCHMARK(Step)->Arg(2)->Arg(3)->Arg(6)->Arg(8)->Arg(30)->Arg(99);

// One planet of a thousandth of the star's mass and 97 test bodies (mass
// 0), as a map or a debris disc holds them, against 98 light bodies of
// 1e-9 each on the same orbits: per evaluation and per step. Test bodies
// pull nothing, so the first costs only what the light system's pulls on
// its bodies from the planet cost.
std::vector<double> Planet_And_Rest(System& system, bool test_bodies)
{
    const int N = 98;
    std::vector<double> state = Planetary_State(system, N);
    std::vector<double> masses(N + 1, test_bodies ? 0.0 : 1e-9);
    masses[0] = 1.0;
    masses[1] = test_bodies ? 1e-3 : 1e-9;
    Setup_Bodies(system, N, masses.data());
    return state;
}

template <bool Test_Bodies>
void Accelerations_Planet_And_97(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    const std::vector<double> state = Planet_And_Rest(system, Test_Bodies);
    std::vector<double> out(system.state_length);
    for (auto _ : s) {
        Compute_Accelerations(system, 0.0, state.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK_TEMPLATE(Accelerations_Planet_And_97, false);
BENCHMARK_TEMPLATE(Accelerations_Planet_And_97, true);

template <bool Test_Bodies>
void Step_Planet_And_97(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    std::vector<double> state = Planet_And_Rest(system, Test_Bodies);
    for (auto _ : s) {
        Integrator_Step(system, state.data(), 1e-4);
        benchmark::DoNotOptimize(state.data());
    }
}
BENCHMARK_TEMPLATE(Step_Planet_And_97, false);
BENCHMARK_TEMPLATE(Step_Planet_And_97, true);

// A system advancing whole frames of 10 steps, as orrery-batch, the Python
// module and a map's points advance it, with the chaos indicators running
// (Variational) or not: the steps a second are the items, and the ratio of
// the two rates is the indicators' cost.
void Frame_System(System& system, int N)
{
    const std::vector<double> start = Planetary_State(system, N);
    system.Current_State = Create_State_Vector(system.state_length);
    system.Next_State = Create_State_Vector(system.state_length);
    std::memcpy(system.Current_State, start.data(), sizeof(double) * system.state_length);
    system.step_size = 1e-4;
    system.steps_per_frame = 10;
    Reset_History(system);
}

template <bool Variational>
void Steps_In_Frames(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    Frame_System(system, static_cast<int>(s.range(0)));
    if (Variational) Start_Chaos_Indicators(system, 1);
    for (auto _ : s) {
        Advance_Frame(system);
        benchmark::DoNotOptimize(system.Current_State);
    }
    s.SetItemsProcessed(s.iterations() * system.steps_per_frame);
}
BENCHMARK_TEMPLATE(Steps_In_Frames, false)->Arg(2)->Arg(3)->Arg(6)->Arg(8)->Arg(30)->Arg(99);
BENCHMARK_TEMPLATE(Steps_In_Frames, true)->Arg(2)->Arg(3)->Arg(6)->Arg(8)->Arg(30)->Arg(99);

// One variational step a call, as Step measures the plain one.
void Step_Variational(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    Frame_System(system, static_cast<int>(s.range(0)));
    Start_Chaos_Indicators(system, 1);
    std::vector<double> state(system.Current_State, system.Current_State + system.state_length);
    for (auto _ : s) {
        Integrator_Step_Variational(system, state.data(), system.Variation, 1e-4);
        benchmark::DoNotOptimize(state.data());
    }
}
BENCHMARK(Step_Variational)->Arg(2)->Arg(3)->Arg(6)->Arg(8)->Arg(30)->Arg(99);

// A stability map of 32 x 16 points, a test body's a and e beside a planet of
// a thousandth of the star's mass, MEGNO over 100 frames of 10 steps a
// point, on 1 to 8 threads: the points a second are the items.
void Map_Of_32_By_16(benchmark::State& s)
{
    const double masses[3] = {1.0, 1e-3, 0.0};
    const double elements[3][6] = {{0}, {1.0, 0.05, 0, 0, 0, 0}, {1.6, 0.1, 2, 180, 0, 0}};
    const double radii[3] = {0, 0.01, 0.01};
    System_Description d{};
    d.bodies = 2;
    d.step_size = 0.02;
    d.steps_per_frame = 10;
    d.masses = masses;
    d.elements = elements;
    d.radii = radii;
    d.name = "map";
    const System_Ptr held(Create_System(0));
    if (Load_System(*held, d) != 0 || Build_States(*held) == 0) {
        s.SkipWithError("the map's system does not load");
        return;
    }
    const System_Ptr base(Map_Base(*held));
    Map_Definition map;
    map.body = 2;
    map.x_element = MAP_A;
    map.x_values = Map_Grid(1.3, 2.5, 32);
    map.y_element = MAP_E;
    map.y_values = Map_Grid(0.0, 0.4, 16);
    map.frames = 100;
    const long long total = Map_Points(map);
    std::vector<Map_Point> points(static_cast<size_t>(total));
    for (auto _ : s) {
        Map_Progress progress;
        Map_Run(*base, map, 0, total, static_cast<int>(s.range(0)), points.data(), progress);
        benchmark::DoNotOptimize(points.data());
    }
    s.SetItemsProcessed(s.iterations() * total);
}
BENCHMARK(Map_Of_32_By_16)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

// What orrery-batch does per frame: 10 steps, the history row, the copies;
// against a straightforward transcription of the same frame.
void Frames_Reference(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    const std::vector<double> start = Planetary_State(system, static_cast<int>(s.range(0)));
    const int state_length = system.state_length;
    std::vector<double> current = start, next(state_length), work(state_length), row(state_length);
    for (auto _ : s) {
        next = current;
        for (int k = 0; k < 10; ++k) Reference_Step(system, next.data(), 1e-4, work.data());
        for (int i = 0; i < state_length; ++i) {
            row[i] = current[i];
            current[i] = next[i];
        }
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(Frames_Reference)->Arg(6)->Arg(99);

void Frames(benchmark::State& s)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    const std::vector<double> start = Planetary_State(system, static_cast<int>(s.range(0)));
    system.Current_State = Create_State_Vector(system.state_length);
    system.Next_State = Create_State_Vector(system.state_length);
    std::memcpy(system.Current_State, start.data(), sizeof(double) * system.state_length);
    system.step_size = 1e-4;
    system.steps_per_frame = 10;
    Reset_History(system);
    for (auto _ : s) {
        if (system.history_rows == system.history_capacity) Reset_History(system);
        Advance_Frame(system);
        benchmark::DoNotOptimize(system.Current_State);
    }
}
BENCHMARK(Frames)->Arg(6)->Arg(99);

// Systems advanced on threads of their own, one system a thread, all at
// once: the frames a second of all of them together (items), which grow
// with the threads up to the cores, since systems share nothing.
void Frames_On_Threads(benchmark::State& s)
{
    const System_Ptr held(Create_System(0));
    System& system = *held;
    const std::vector<double> start = Planetary_State(system, 8);
    system.Current_State = Create_State_Vector(system.state_length);
    system.Next_State = Create_State_Vector(system.state_length);
    std::memcpy(system.Current_State, start.data(), sizeof(double) * system.state_length);
    system.step_size = 1e-4;
    system.steps_per_frame = 10;
    Reset_History(system);
    for (auto _ : s) {
        Advance_Frame(system);
        benchmark::DoNotOptimize(system.Current_State);
    }
    s.SetItemsProcessed(s.iterations());
}
BENCHMARK(Frames_On_Threads)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
