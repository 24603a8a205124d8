// The gravitational accelerations of the orbiting bodies (G = 1): the
// model's derivative function, Compute_Accelerations, in three compiled
// variants that give the same bits (any x86-64, AVX2, AVX-512), and the
// choice among them at run time. The central body is not integrated; each
// evaluation places it by the barycentre condition m0*x0 + sum(m_j*x_j) = 0.
//
// Every operation of the plain evaluation is kept: the same operands, the
// same grouping and, for every sum, the same order of terms, so the result
// is the same to the last bit. What changes is the layout and the order in
// which independent work is done. Unit interaction masks are not multiplied
// in (a product by 1.0 is the identity); sqrt and division are exact in
// every lane.
//
// The tiles, their order and the short names are set out in tiles.h; the
// whole small steps are in small_steps.cpp and the tangent in tangent.cpp.
#include "tiles.h"

// ---- Test bodies ------------------------------------------------------------------
// A body of mass +0 pulls nothing, and leaving its terms out changes no bit,
// so where most bodies are test bodies (pulls_of_massive_only, set by
// Setup_Bodies) only the massive bodies' rows are computed. Why no bit moves:
//   - a test body i's term in body j's sum is (0 * cube_ij) * d = +0 or -0
//     wherever cube_ij and d are finite;
//   - adding a zero to a sum leaves it unchanged, but for a -0 sum, which a
//     +0 term makes +0; and once a sum is not -0 it never becomes -0 again
//     (an exact cancellation gives +0). So the sum without the zero terms
//     equals the sum with them, but that it may be -0 where the other is +0;
//   - body j's own term (m_j * 1.0) * 0.0 is +0 for a mass +0 or positive,
//     so the full sum is never -0: it is the sum of the massive terms, in
//     their order, + 0.0.
// The barycentre's sums keep every body (their zero terms cost O(N) and a
// non-finite position reaches every body through them, as it does today).
// Where a pair's 1/r^3 is not finite (bodies at one place, within about
// 1e-61, or 1e154 apart) the whole evaluation runs instead, so that a test
// body on a massive one gives the NaN the model defines. The pairs of two
// test bodies are not looked at: two test bodies at one place no longer
// make each other NaN (their 0 * inf), the right answer for bodies that pull
// nothing. While the chaos indicators run the whole evaluation runs too, as
// the tangent reads every row of the tables.
static inline bool Pulls_Of_Massive_Only(const System& sys)
{
    return sys.pulls_of_massive_only && sys.tangent_work == nullptr;
}

// ---- Entry points -----------------------------------------------------------------

void Compute_Accelerations_Portable(System& sys, double, const double* state, double* out)
{
    if (!(Pulls_Of_Massive_Only(sys) && Massive_Pulls_Kernel(sys, state, out))) Narrow_Kernel(sys, state, out);
}

__attribute__((target("avx2,tune=haswell"))) void Compute_Accelerations_AVX2(System& sys, double, const double* state,
                                                                             double* out)
{
    if (!(Pulls_Of_Massive_Only(sys) && Massive_Pulls_Kernel(sys, state, out))) Narrow_Kernel(sys, state, out);
}

__attribute__((target(ORRERY_AVX512))) void Compute_Accelerations_AVX512(System& sys, double, const double* state,
                                                                         double* out)
{
    switch (sys.Bodies) {
    case 1: Small_Kernel<1>(sys, state, out); break;
    case 2: Small_Kernel<2>(sys, state, out); break;
    case 3: Small_Kernel<3>(sys, state, out); break;
    case 4: Small_Kernel<4>(sys, state, out); break;
    case 5: Small_Kernel<5>(sys, state, out); break;
    case 6: Small_Kernel<6>(sys, state, out); break;
    case 7: Small_Kernel<7>(sys, state, out); break;
    case 8: Small_Kernel<8>(sys, state, out); break;
    default:
        if (!(Pulls_Of_Massive_Only(sys) && Massive_Pulls_Kernel(sys, state, out))) Wide_Kernel(sys, state, out);
        break;
    }
}

bool Accelerations_Have_AVX2()
{
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
}

bool Processor_Has_AVX512()
{
    static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
    return have;
}

bool Accelerations_Have_AVX512() { return Processor_Has_AVX512(); }

void Compute_Accelerations(System& sys, double t, const double* state, double* out)
{
    if (Accelerations_Have_AVX512()) Compute_Accelerations_AVX512(sys, t, state, out);
    else if (Accelerations_Have_AVX2()) Compute_Accelerations_AVX2(sys, t, state, out);
    else Compute_Accelerations_Portable(sys, t, state, out);
}

// ---- What was tried ---------------------------------------------------------------
// Measured on a 2-core AMD EPYC with AVX-512, ratios in one run:
// - Packing a diagonal tile's pairs as four lane rotations of the tile
//   (fewer shuffles for 7 and 8 bodies) was slower at 8 bodies than the
//   layout above.
// - Interleaving the upper rows of the next tile with the lower rows of this
//   one, so that the divider and the other units work at once, was slower:
//   the 1/r^5 of the next tile then go through memory.
// - Prefetching the lines a lower twin writes, one tile ahead, was slower.
// - Rows of a 7- or 8-body diagonal tile with square roots and divisions of
//   their own (8 vectors, no gathering) were slower than the packed pairs.
// - Writing the lower twins' tables is a small part of the cost at 99
//   bodies (about a fifteenth); the divider and the count of instructions
//   are the rest.
