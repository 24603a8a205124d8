// The chaos indicators: a deviation vector carried beside the state by the
// variational equations, and what it tells of the motion (Cincotta and Simó
// 2000, "Simple tools to study global dynamics in non-axisymmetric galactic
// potentials - I", A&AS 147, 205).
//
// With delta(t) the deviation and tau the time since the indicators started,
//   Y(tau)   = (2/tau) * integral from 0 to tau of (delta' . delta / |delta|^2) t dt
//   <Y>(tau) = (1/tau) * integral from 0 to tau of Y dt          (MEGNO)
//   lambda   = ln(|delta(tau)| / |delta(0)|) / tau                (the Lyapunov estimate)
// For quasi-periodic motion |delta| grows linearly and <Y> tends to 2; for
// chaotic motion with exponent lambda, <Y> grows as lambda tau / 2; an
// orbit that is stable and isochronous (a harmonic oscillator) gives 0.
// Since delta' . delta / |delta|^2 = d ln|delta| / dt, the integral is taken
// over each step from the deviation the integrator's own tangent map gives,
// as (2/tau) (tau ln|delta| - integral of ln|delta| dt), a sum by parts that
// is exact for the steps' trapezoids (Chaos_Sums in core_internal.h).
//
// The deviation starts with unit length in a direction drawn from a seed
// (SplitMix64, normal deviates by Marsaglia's polar method), so that a seed
// gives the same indicators anywhere. It is renormalised by exact powers of
// two when it grows large, and the count kept, so that nothing but its
// exponent changes and ln|delta| goes on without a break.
#include <cmath>
#include <cstdint>
#include <limits>

#include "core.h"
#include "core_internal.h"

namespace {

// SplitMix64 (Steele, Lea and Flood 2014): a seed's stream of 64-bit words.
uint64_t Next_Word(uint64_t& state)
{
    state = state + 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A uniform deviate in (-1, 1), from 53 bits of a word.
double Next_Uniform(uint64_t& state)
{
    return static_cast<double>(Next_Word(state) >> 11) * 0x1p-52 - 1.0;
}

// Two independent normal deviates (Marsaglia's polar method).
void Next_Normals(uint64_t& state, double& first, double& second)
{
    double u, v, s;
    do {
        u = Next_Uniform(state);
        v = Next_Uniform(state);
        s = u * u + v * v;
    } while (s >= 1.0 || s == 0.0);
    const double factor = std::sqrt(-2.0 * std::log(s) / s);
    first = u * factor;
    second = v * factor;
}

bool Allocate_Chaos_Arrays(System& s)
{
    const int length = Variation_Length(s);
    double* variation = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    double* work = static_cast<double*>(Core_Allocate(length, sizeof(double)));
    double* tangent = static_cast<double*>(Core_Allocate(6 * (s.Bodies + 1) + s.integrator_length, sizeof(double)));
    if (variation == nullptr || work == nullptr || tangent == nullptr) {
        Core_Free(variation);
        Core_Free(work);
        Core_Free(tangent);
        return false;
    }
    Stop_Chaos_Indicators(s);
    s.Variation = variation;
    s.Work_Variation = work;
    s.tangent_work = tangent;
    return true;
}

}  // namespace

int Chaos_Make_Arrays(System& s) { return Model_Ready(s) && Allocate_Chaos_Arrays(s) ? 1 : 0; }

int Start_Chaos_Indicators(System& s, uint64_t seed)
{
    if (!Model_Ready(s) || s.Current_State == nullptr || s.integrator_length < 1) return 0;
    if (!Allocate_Chaos_Arrays(s)) return 0;
    Cancel_Frame_Part(s);
    double* delta = s.Variation;
    const int M2 = s.integrator_length - 1;  // the 2M coordinates and velocities
    uint64_t stream = seed;
    for (int k = 1; k <= M2; k += 2) {
        double a, b;
        Next_Normals(stream, a, b);
        delta[k] = a;
        if (k + 1 <= M2) delta[k + 1] = b;
    }
    double square = 0.0;
    for (int k = 1; k <= M2; ++k) square = square + delta[k] * delta[k];
    const double length = std::sqrt(square);
    for (int k = 1; k <= M2; ++k) delta[k] = delta[k] / length;
    delta[0] = 0.0;  // tau
    double* sums = delta + s.integrator_length;
    for (int k = 0; k < CHAOS_SUMS; ++k) sums[k] = 0.0;  // ln|delta(0)| = 0: a unit vector
    Adaptive_Forget(s, s.Adaptive_Memory, true);  // the deviation's polynomials start afresh
    return 1;
}

void Stop_Chaos_Indicators(System& s)
{
    Core_Free(s.Variation);
    Core_Free(s.Work_Variation);
    Core_Free(s.tangent_work);
    s.Variation = s.Work_Variation = s.tangent_work = nullptr;
}

bool Chaos_Indicators_Running(const System& s) { return s.Variation != nullptr; }

double Chaos_Time(const System& s)
{
    return s.Variation != nullptr ? s.Variation[0] : std::numeric_limits<double>::quiet_NaN();
}

double Megno(const System& s)
{
    if (s.Variation == nullptr || !(s.Variation[0] > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return s.Variation[s.integrator_length + CHAOS_Y_INTEGRAL] / s.Variation[0];
}

double Lyapunov_Estimate(const System& s)
{
    if (s.Variation == nullptr || !(s.Variation[0] > 0.0)) return std::numeric_limits<double>::quiet_NaN();
    return s.Variation[s.integrator_length + CHAOS_LOG_LENGTH] / s.Variation[0];
}

double Deviation_Square(const System& s, const double* variation)
{
    const int N = s.Bodies;
    const double* dq = variation;
    const double* dv = variation + s.coordinate_count;
    double square = 0.0;
    for (int j = 1; j <= N; ++j) {
        const int k = Position_Index(j, 0);
        const double each = ((((dq[k] * dq[k] + dq[k + 1] * dq[k + 1]) + dq[k + 2] * dq[k + 2]) + dv[k] * dv[k]) +
                             dv[k + 1] * dv[k + 1]) +
                            dv[k + 2] * dv[k + 2];
        square = square + each;
    }
    return square;
}
