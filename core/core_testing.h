// What only the tests and the benchmarks use of the core: the allocation
// budget that makes the core's allocations fail on purpose, and each
// compiled variant of the evaluation, called directly.
#ifndef ORRERY_CORE_TESTING_H
#define ORRERY_CORE_TESTING_H

#include <atomic>

#include "core.h"

// -1: unlimited. k >= 0: the next k allocations of the core succeed and
// those after fail, so that every failure path can be run. Process-wide,
// since a test sets it around the calls it makes; only tests change it.
extern std::atomic<int> core_allocation_budget;

// The evaluation compiled for any x86-64, for AVX2 and for AVX-512: each
// gives Compute_Accelerations' bits; Compute_Accelerations runs the widest
// the processor has. A variant may be called only where the processor has
// its instructions (Accelerations_Have_*).
void Compute_Accelerations_Portable(System& system, double t, const double* state, double* out);
void Compute_Accelerations_AVX2(System& system, double t, const double* state, double* out);
void Compute_Accelerations_AVX512(System& system, double t, const double* state, double* out);
bool Accelerations_Have_AVX2();
bool Accelerations_Have_AVX512();

#endif
