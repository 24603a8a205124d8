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
struct System {
    int bodies;
    double step;
    int steps_per_frame;
    int frames;
    uint64_t hash;
};

void Start(const System& sys)
{
    std::vector<double> masses(sys.bodies + 1);
    masses[0] = 1.0;
    for (int j = 1; j <= sys.bodies; ++j) masses[j] = 1e-3 / j;
    ASSERT_EQ(Setup_Bodies(sys.bodies, masses.data()), 1);
    Free_State_Vector(Current_State);
    Free_State_Vector(Next_State);
    Current_State = Create_State_Vector(state_length);
    Next_State = Create_State_Vector(state_length);
    Reset_History();
    step_size = sys.step;
    steps_per_frame = sys.steps_per_frame;
    for (int j = 1; j <= sys.bodies; ++j) {
        const double r = 1.0 + 0.3 * j, u = (2.0 * j - 1.0) / 7.0, w = 1.0 + u * u;
        const double cx = (1.0 - u * u) / w, cy = (2.0 * u) / w, speed = 1.0 / std::sqrt(r);
        Current_State[Position_Index(j, 0)] = r * cx;
        Current_State[Position_Index(j, 1)] = r * cy;
        Current_State[Position_Index(j, 2)] = 0.01 * r * cy;
        Current_State[coordinate_count + Position_Index(j, 0)] = -speed * cy;
        Current_State[coordinate_count + Position_Index(j, 1)] = speed * cx;
        Current_State[coordinate_count + Position_Index(j, 2)] = 0.0;
    }
}

const System Systems[] = {
    // The hashes of this code with GCC 12 and Clang 14, on every path, and of
    // the evaluation before the kernels for 512-bit vectors were rewritten.
    {2, 0.001, 10, 300, 0xd3b9d921b8024887ull},
    {8, 0.002, 4, 500, 0x6a53d03d62f1d00dull},
    {20, 0.002, 3, 100, 0x8fb619a976b19e0eull},
    {99, 0.001, 2, 8, 0x572e7cab7332c5bbull},
};

TEST(Golden, StateHashesAfterWholeRuns)
{
    typedef void (*Path)(double, const double*, double*);
    struct Named {
        const char* name;
        Path path;
    };
    std::vector<Named> paths = {{"Compute_Accelerations", Compute_Accelerations},
                                {"portable", Compute_Accelerations_Portable},
                                {"straightforward", Reference_Accelerations}};
    if (Accelerations_Have_AVX2()) paths.push_back({"AVX2", Compute_Accelerations_AVX2});
    if (Accelerations_Have_AVX512()) paths.push_back({"AVX-512", Compute_Accelerations_AVX512});
    for (const System& sys : Systems) {
        for (const Named& p : paths) {
            Start(sys);
            derivative_function = p.path;
            for (int f = 0; f < sys.frames; ++f) Advance_Frame();
            derivative_function = Compute_Accelerations;
            const uint64_t h = Hash(Current_State, state_length);
            EXPECT_EQ(h, sys.hash) << sys.bodies << " bodies, " << p.name << ": 0x" << std::hex << h;
        }
    }
}

}  // namespace
