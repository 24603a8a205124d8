// The tangent of the accelerations, applied to a deviation, for the chaos
// indicators: from the tables of the last evaluation, on every path with
// the same bits.
#include "tiles.h"

// ---- The tangent: the Jacobian of the accelerations applied to a deviation ----
// Differentiated as the model computes the accelerations, the central body
// placed by the barycentre condition included: with to_j = p - x_j the
// vector from body j to the central body, p = -(sum of m_k x_k) / m0, and
// d = x_i - x_j as the tables hold it,
//   dp      = (sum over k = 1..N, ascending, of m_k dx_k) * (-(1/m0))
//   r_j     = dp - dx_j,  e = (to_j.x r_x + to_j.y r_y) + to_j.z r_z
//   J_j     = m0 (cube_j r_j - ((3 fifth_j) e) to_j)
//   J_j    += m_i (cube_ij dd - ((3 fifth_ij) e_ij) d_ij),  i = 1..N, i != j,
//             ascending, dd = dx_i - dx_j, e_ij = d.dd as above,
// with the 1/r^3 and 1/r^5 of the evaluation. The small steps make the
// same operations lane by lane; here they read the evaluation's tables, so
// the tangent has the same bits on every path.

// Row i's terms in the tangent sums of bodies first..last: one pass over the
// row of each table, which the compiler vectorises.
ORRERY_INLINE void Tangent_Row(int first, int last, double mi, double xi0, double xi1, double xi2,
                               const double* __restrict d0, const double* __restrict d1,
                               const double* __restrict d2, const double* __restrict fifth,
                               const double* __restrict cube, const double* __restrict dx0,
                               const double* __restrict dx1, const double* __restrict dx2, double* __restrict J0,
                               double* __restrict J1, double* __restrict J2)
{
#pragma GCC ivdep
    for (int j = first; j <= last; ++j) {
        const double dd0 = xi0 - dx0[j], dd1 = xi1 - dx1[j], dd2 = xi2 - dx2[j];
        const double e = (d0[j] * dd0 + d1[j] * dd1) + d2[j] * dd2;
        const double g = (3.0 * fifth[j]) * e;
        J0[j] = J0[j] + mi * (cube[j] * dd0 - g * d0[j]);
        J1[j] = J1[j] + mi * (cube[j] * dd1 - g * d1[j]);
        J2[j] = J2[j] + mi * (cube[j] * dd2 - g * d2[j]);
    }
}

ORRERY_INLINE void Tangent_Kernel(System& sys, const double* __restrict variation, double* __restrict out)
{
    const int N = sys.Bodies;
    const double* m = sys.Mass;
    const double m0 = m[0], negative_inverse = -(1.0 / m[0]);
    const int stride = N + 1;
    double* __restrict dx0 = sys.tangent_work;
    double* __restrict dx1 = dx0 + stride;
    double* __restrict dx2 = dx1 + stride;
    double* __restrict J0 = dx2 + stride;
    double* __restrict J1 = J0 + stride;
    double* __restrict J2 = J1 + stride;
    for (int j = 1; j <= N; ++j) {
        dx0[j] = variation[3 * j - 2];
        dx1[j] = variation[3 * j - 1];
        dx2[j] = variation[3 * j];
    }
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int j = 1; j <= N; ++j) {
        s0 = s0 + m[j] * dx0[j];
        s1 = s1 + m[j] * dx1[j];
        s2 = s2 + m[j] * dx2[j];
    }
    const double dp0 = s0 * negative_inverse, dp1 = s1 * negative_inverse, dp2 = s2 * negative_inverse;
    const double* to = sys.To_Central;
    const double* central_fifth = sys.Central_Inv_Fifth;
    const double* central_cube = sys.Central_Inv_Cube;
    for (int j = 1; j <= N; ++j) {
        const double t0 = to[3 * j - 2], t1 = to[3 * j - 1], t2 = to[3 * j];
        const double r0 = dp0 - dx0[j], r1 = dp1 - dx1[j], r2 = dp2 - dx2[j];
        const double e = (t0 * r0 + t1 * r1) + t2 * r2;
        const double g = (3.0 * central_fifth[j]) * e;
        const double cube = central_cube[j];
        J0[j] = m0 * (cube * r0 - g * t0);
        J1[j] = m0 * (cube * r1 - g * t1);
        J2[j] = m0 * (cube * r2 - g * t2);
    }
    // Row by row, i ascending, so that each body's sum takes its terms in
    // that order.
    for (int i = 1; i <= N; ++i) {
        const double* d0 = sys.Pair_Delta[0][i];
        const double* d1 = sys.Pair_Delta[1][i];
        const double* d2 = sys.Pair_Delta[2][i];
        const double* fifth = sys.Pair_Inv_Fifth[i];
        const double* cube = sys.Pair_Inv_Cube[i];
        // The bodies before i, then those after it: i itself has no term.
        Tangent_Row(1, i - 1, m[i], dx0[i], dx1[i], dx2[i], d0, d1, d2, fifth, cube, dx0, dx1, dx2, J0, J1, J2);
        Tangent_Row(i + 1, N, m[i], dx0[i], dx1[i], dx2[i], d0, d1, d2, fifth, cube, dx0, dx1, dx2, J0, J1, J2);
    }
    out[0] = 0.0;
    for (int j = 1; j <= N; ++j) {
        out[3 * j - 2] = J0[j];
        out[3 * j - 1] = J1[j];
        out[3 * j] = J2[j];
    }
}

static void Tangent_Portable(System& sys, const double* variation, double* out) { Tangent_Kernel(sys, variation, out); }

__attribute__((target(ORRERY_AVX512))) static void Tangent_AVX512(System& sys, const double* variation, double* out)
{
    Tangent_Kernel(sys, variation, out);
}

void Tangent_Accelerations(System& sys, const double* variation, double* out)
{
    if (Processor_Has_AVX512()) Tangent_AVX512(sys, variation, out);
    else Tangent_Portable(sys, variation, out);
}
