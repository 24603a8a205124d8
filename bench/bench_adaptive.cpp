// The adaptive Gauss-Radau steps against Yoshida-6 at equal accuracy: the
// same span of simulated time, each run's largest relative energy error
// and its steps reported beside its time, so that a row of the fixed steps
// with the adaptive row's error gives the price of that accuracy. Two
// kinds of motion: the Solar System (gentle: the fixed steps are at their
// best), and the unstable system through its encounters (the fixed steps
// need a step small enough for the closest of them, all the way).
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "core/core.h"
#include "scenario/scenario.h"

namespace {

System_Ptr Loaded(const char* file)
{
    System_Ptr system(Create_System(0));
    const std::string path = std::string(SOURCE_DIR) + "/" + file;
    if (system == nullptr || Read_Config(*system, path.c_str(), system->Element_Table).code != 0 ||
        Build_States(*system) != 1)
        system.reset();
    return system;
}

// `span` time units of `file` in frames of `frame` time units, by fixed
// steps of `step` (0: the adaptive steps, seeded by the frame).
void Run(benchmark::State& state, const char* file, double span, double frame, double step)
{
    double largest = 0.0;
    long long steps = 0;
    for (auto _ : state) {
        System_Ptr s = Loaded(file);
        if (s == nullptr) {
            state.SkipWithError("the Work File does not load");
            return;
        }
        Set_Integrator(*s, step > 0.0 ? INTEGRATOR_YOSHIDA6 : INTEGRATOR_ADAPTIVE);
        s->step_size = step > 0.0 ? step : frame;
        s->steps_per_frame = step > 0.0 ? static_cast<int>(std::lround(frame / step)) : 1;
        const double e0 = Total_Energy(*s, s->Current_State);
        largest = 0.0;
        const long long frames = std::llround(span / frame);
        for (long long f = 0; f < frames; ++f) {
            Advance_Frame(*s);
            largest = std::fmax(largest, std::fabs((Total_Energy(*s, s->Current_State) - e0) / e0));
        }
        steps = step > 0.0 ? frames * s->steps_per_frame : s->adaptive_steps;
    }
    state.counters["dE_rel"] = largest;
    state.counters["steps"] = static_cast<double>(steps);
}

// The Solar System over 100 years (628 time units) in frames of a year.
void Solar_System(benchmark::State& state)
{
    Run(state, "Sun.txt", 628.3, 6.283, state.range(0) == 0 ? 0.0 : 6.283 / static_cast<double>(state.range(0)));
}
// The argument: fixed steps a year (0: the adaptive steps).
BENCHMARK(Solar_System)->Arg(0)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The unstable system over 200 time units, in frames of 1.
void Unstable(benchmark::State& state)
{
    Run(state, "unstable.txt", 200.0, 1.0, state.range(0) == 0 ? 0.0 : 1.0 / static_cast<double>(state.range(0)));
}
// The argument: fixed steps a time unit (0: the adaptive steps).
BENCHMARK(Unstable)->Arg(0)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
