// Whole integrator steps of systems of up to 8 bodies, positions and
// velocities held in 512-bit registers: the step templates, instantiated
// without a variation in small_steps.cpp and with one in
// small_steps_variational.cpp, which compile apart. Private to core/.
#ifndef ORRERY_CORE_SMALL_STEPS_H
#define ORRERY_CORE_SMALL_STEPS_H

#include "tiles.h"

// ---- Whole steps of up to 8 bodies in registers --------------------------------
// Integrator_Step around Small_Kernel spends most of its time between the
// evaluations: the state goes to memory after every kick and drift and comes
// back through loads that wait for those stores. Here the positions and
// velocities stay in registers, one vector per axis, through all the steps
// of a call; every kick, drift and evaluation makes the operations of
// Integrator_Step with Compute_Accelerations, coordinate for coordinate, so
// the bits are the same (tested). The tables and Work_Derivative are
// written by the last evaluation alone, with what the last evaluation of
// Integrator_Step leaves in them. With a variation, its deviation (by axis,
// in registers too) takes the tangent of every drift and kick and the chaos
// indicators their step, as the general variational step makes them.
//
// The step is a chain of evaluations, each waiting for the last, so its
// time is the chain's latency rather than the work: with the axes apart the
// barycentre sums land in every lane (no broadcast of the central body's
// place) and the accelerations need no interleaving before the kick; 1 to 3
// bodies pack their pairs into one vector, so that the divider is free when
// the central terms reach it.

// A deviation's squared length, body by body in order, as
// Deviation_Square sums it.
template <int N>
ORRERY_WIDE_INLINE double Small_Deviation_Square(const v8d dx[3], const v8d dv[3])
{
    const v8d each = ((((dx[0] * dx[0] + dx[1] * dx[1]) + dx[2] * dx[2]) + dv[0] * dv[0]) + dv[1] * dv[1]) +
                     dv[2] * dv[2];
    double lanes[TILE];
    Store_Lanes(lanes, each);
    double square = 0.0;
    for (int j = 0; j < N; ++j) square = square + lanes[j];
    return square;
}

// What the small steps keep in registers, by axis and zero past N:
// positions, velocities, the deviation (its positions in the tangent's dx)
// and the last evaluation's accelerations (for Work_Derivative), and the
// time. Nothing in it is indexed at run time, so that it stays in registers.
struct Small_Run {
    v8d x[3], v[3], dv[3], acc[3];
    Tile_Tangent tangent;
    double t;
};

// The squared lengths of the steps whose sums are put off, in order.
struct Put_Off {
    enum { CAPACITY = 64 };
    double squares[CAPACITY];
    int count;
};

// One step. With Store, its last evaluation writes the tables.
// The indicators' sums of the steps put off, in their order, as each step
// would have made them (they kept the deviation's length, so no
// renormalisation stands between them). Kept out of line, so that the
// logarithm's call spills the step's registers once for many steps.
__attribute__((noinline)) static void Put_Off_Sums(double* tau, double* sums, Put_Off& later, double h)
{
    for (int k = 0; k < later.count; ++k) Chaos_Sums(tau, sums, later.squares[k], h);
    later.count = 0;
}

template <int N, bool Tangent, bool Reciprocal, bool Store>
ORRERY_WIDE_INLINE void Small_Step(System& sys, const Small_Masses& k, const v8d drift[8], const v8d kick[7],
                                   Small_Run& r, Put_Off& later, double* variation, double* sums, double h)
{
    const __mmask8 bodies = First_Lanes(N);
    Tile_Tangent* const with = Tangent ? &r.tangent : nullptr;
    for (int c = 0; c < 3; ++c) r.x[c] = drift[0] * r.v[c] + r.x[c];
    if (Tangent)
        for (int c = 0; c < 3; ++c) r.tangent.dx[c] = drift[0] * r.dv[c] + r.tangent.dx[c];
    for (int i = 1; i <= 7; ++i) {
        if (Store && i == 7) Small_Evaluation<N, true, Reciprocal>(sys, k, r.x, r.acc, with);
        else Small_Evaluation<N, false, Reciprocal>(sys, k, r.x, r.acc, with);
        // v = kick * a + v and x = drift * v + x, coordinate by coordinate;
        // the lanes past N stay 0.
        for (int c = 0; c < 3; ++c) {
            r.v[c] = _mm512_maskz_add_pd(bodies, kick[i - 1] * r.acc[c], r.v[c]);
            r.x[c] = drift[i] * r.v[c] + r.x[c];
        }
        if (Tangent)
            for (int c = 0; c < 3; ++c) {
                r.dv[c] = _mm512_maskz_add_pd(bodies, kick[i - 1] * r.tangent.sum[c], r.dv[c]);
                r.tangent.dx[c] = drift[i] * r.dv[c] + r.tangent.dx[c];
            }
    }
    r.t = r.t + h;
    if (!Tangent) return;
    double square = Small_Deviation_Square<N>(r.tangent.dx, r.dv);
    if (Chaos_Keeps_Length(square) && later.count < Put_Off::CAPACITY) {
        later.squares[later.count++] = square;
        return;
    }
    Put_Off_Sums(variation, sums, later, h);
    const double scale = Chaos_Rescale(sums, square);
    if (scale != 1.0) {
        v8d factor;
        Broadcast(scale, factor);
        for (int c = 0; c < 3; ++c) {
            r.tangent.dx[c] = r.tangent.dx[c] * factor;
            r.dv[c] = r.dv[c] * factor;
        }
    }
    Chaos_Sums(variation, sums, square, h);
}

template <int N, bool Tangent, bool Reciprocal>
ORRERY_WIDE_INLINE void Small_Steps(System& sys, double* __restrict state, double* __restrict variation,
                                    long long steps, double h)
{
    enum { M = 3 * N };
    const Small_Masses k = Masses_Of(sys);
    v8d drift[8], kick[7];
    for (int i = 0; i < 8; ++i) Broadcast(h * sys.Drift_Coefficients[i], drift[i]);
    for (int i = 0; i < 7; ++i) Broadcast(h * sys.Kick_Coefficients[i], kick[i]);
    const v8d zero = {0, 0, 0, 0, 0, 0, 0, 0};
    Small_Run r;
    for (int c = 0; c < 3; ++c) r.acc[c] = zero;
    Put_Off later;
    later.count = 0;
    v8d raw[3];
    Load_Interleaved(state + 1, N, raw);
    Axes_Of(raw, r.x);
    Load_Interleaved(state + 1 + M, N, raw);
    Axes_Of(raw, r.v);
    r.t = state[0];
    double* const sums = Tangent ? variation + 1 + 2 * M : nullptr;
    if (Tangent) {
        Load_Interleaved(variation + 1, N, raw);
        Axes_Of(raw, r.tangent.dx);
        Load_Interleaved(variation + 1 + M, N, raw);
        Axes_Of(raw, r.dv);
    }
    // The tables are written in the last step alone.
    for (long long step = 1; step < steps; ++step)
        Small_Step<N, Tangent, Reciprocal, false>(sys, k, drift, kick, r, later, variation, sums, h);
    Small_Step<N, Tangent, Reciprocal, true>(sys, k, drift, kick, r, later, variation, sums, h);
    if (Tangent) Put_Off_Sums(variation, sums, later, h);
    state[0] = r.t;
    Store_Interleaved(state + 1, N, r.x);
    Store_Interleaved(state + 1 + M, N, r.v);
    if (Tangent) {
        Store_Interleaved(variation + 1, N, r.tangent.dx);
        Store_Interleaved(variation + 1 + M, N, r.dv);
    }
    double* out = sys.Work_Derivative;
    out[0] = 0.0;
    Store_Interleaved(out + 1, N, r.acc);
    const v8d zeros[3] = {zero, zero, zero};
    Store_Interleaved(out + M + 1, N, zeros);
}

// The steps with the chaos indicators' variation (small_steps_variational.cpp).
void Small_Steps_Variational_AVX512(System& sys, double* state, double* variation, long long steps, double h);

#endif
