// Golden results: the state after some frames of a few systems, hashed bit
// for bit. The oracle tests compare the fast evaluation with the
// straightforward one compiled by the same compiler with the same options,
// so a change that moved both alike would pass them; these numbers pin the
// bits themselves, across builds, compilers and options. The starting
// states are written here from exact arithmetic and square roots (both
// correctly rounded everywhere), not built from orbital elements, so the
// platform's sin and cos stay out of it. Every evaluation path the machine
// has must give the same hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"
#include "reference_nbody.h"

namespace {

// FNV-1a, 64 bits, of the state's bytes.
uint64_t Hash(const double* values, int count)
{
    uint64_t h = 1469598103934665603ull;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(values);
    for (size_t i = 0; i < sizeof(double) * static_cast<size_t>(count); ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Bodies on near-circular orbits of radius 1 + 0.3 j about a central mass of
// 1, at points of the circle given by the rational parametrisation
// ((1 - u^2), 2u) / (1 + u^2), tilted a little out of the plane, with the
// circular speed 1/sqrt(r) at right angles in the plane.
struct Golden_System {
    int bodies;
    double step;
    int steps_per_frame;
    int frames;
    uint64_t hash;
};

void Start(System& system, const Golden_System& sys)
{
    std::vector<double> masses(sys.bodies + 1);
    masses[0] = 1.0;
    for (int j = 1; j <= sys.bodies; ++j) masses[j] = 1e-3 / j;
    ASSERT_EQ(Setup_Bodies(system, sys.bodies, masses.data()), 1);
    Free_State_Vector(system.Current_State);
    Free_State_Vector(system.Next_State);
    system.Current_State = Create_State_Vector(system.state_length);
    system.Next_State = Create_State_Vector(system.state_length);
    Reset_History(system);
    system.step_size = sys.step;
    system.steps_per_frame = sys.steps_per_frame;
    double* const state = system.Current_State;
    const int K = system.coordinate_count;
    for (int j = 1; j <= sys.bodies; ++j) {
        const double r = 1.0 + 0.3 * j, u = (2.0 * j - 1.0) / 7.0, w = 1.0 + u * u;
        const double cx = (1.0 - u * u) / w, cy = (2.0 * u) / w, speed = 1.0 / std::sqrt(r);
        state[Position_Index(j, 0)] = r * cx;
        state[Position_Index(j, 1)] = r * cy;
        state[Position_Index(j, 2)] = 0.01 * r * cy;
        state[K + Position_Index(j, 0)] = -speed * cy;
        state[K + Position_Index(j, 1)] = speed * cx;
        state[K + Position_Index(j, 2)] = 0.0;
    }
}

const Golden_System Systems[] = {
    // The hashes of this code with GCC 12 and Clang 14, on every path, and of
    // the evaluation before the kernels for 512-bit vectors were rewritten.
    {2, 0.001, 10, 300, 0xd3b9d921b8024887ull},
    {8, 0.002, 4, 500, 0x6a53d03d62f1d00dull},
    {20, 0.002, 3, 100, 0x8fb619a976b19e0eull},
    {99, 0.001, 2, 8, 0x572e7cab7332c5bbull},
};

TEST(Golden, StateHashesAfterWholeRuns)
{
    struct Named {
        const char* name;
        Derivative_Function path;
    };
    std::vector<Named> paths = {{"Compute_Accelerations", Compute_Accelerations},
                                {"portable", Compute_Accelerations_Portable},
                                {"straightforward", Reference_Accelerations}};
    if (Accelerations_Have_AVX2()) paths.push_back({"AVX2", Compute_Accelerations_AVX2});
    if (Accelerations_Have_AVX512()) paths.push_back({"AVX-512", Compute_Accelerations_AVX512});
    for (const Golden_System& sys : Systems) {
        for (const Named& p : paths) {
            const System_Ptr held(Create_System());
            System& system = *held;
            Start(system, sys);
            system.derivative_function = p.path;
            for (int f = 0; f < sys.frames; ++f) Advance_Frame(system);
            const uint64_t h = Hash(system.Current_State, system.state_length);
            EXPECT_EQ(h, sys.hash) << sys.bodies << " bodies, " << p.name << ": 0x" << std::hex << h;
        }
    }
}

}  // namespace
