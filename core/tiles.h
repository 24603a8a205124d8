// The tiled evaluation shared by the files that compute accelerations (the
// kernels in accelerations.cpp, the whole small steps in small_steps.cpp, the
// tangent in tangent.cpp): layouts, tiles and the kernels as inline code,
// each file instantiating what it uses, so that they compile apart. Private
// to core/.
//
// ---- Design -----------------------------------------------------------------------
//
// Pairs go by tiles of 8 x 8 bodies: block i0 holds bodies i0..i0+7, with
// i0 = 1, 9, 17, ...
//
//              j0 = 1       9      17      25
//                +-------+-------+-------+-------+
//       i0 = 1   |   D   |   U   |   U   |   U   |   D  diagonal tile, computed whole
//                +-------+-------+-------+-------+   U  upper tile: row i = i0 + a over
//            9   |   L   |   D   |   U   |   U   |      the bodies j0..j0+7
//                +-------+-------+-------+-------+   L  lower twin of the U above the
//           17   |   L   |   L   |   D   |   U   |      diagonal: row j = j0 + b over
//                +-------+-------+-------+-------+      the bodies i0..i0+7, its 1/r^5
//           25   |   L   |   L   |   L   |   D   |      moved across by a transpose
//                +-------+-------+-------+-------+
//
// Block rows go top to bottom; within one, the D first, then each U with
// its L, left to right. A U row holds x_i - x_j; its L twin holds
// -(x_j - x_i), the negation the tables define (the same value but for the
// sign of a zero), recomputed rather than copied, and the same squared
// distance. Tiles may reach past body N into the padding of the tables.
//
// The order of terms. Body j's mutual sum starts from its central term and
// takes the terms of i = 1..N in ascending order:
//   - i in the blocks before j's: from the U tiles above j, each adding its
//     rows a = 0..7 in turn, block row by block row;
//   - i in j's own block: from the D tile, rows a = 0..7 in turn;
//   - i in the blocks after j's: from the L twins in j's block row, row by
//     row as they are made, left to right.
// So every sum is in the defined order whatever the tile sizes.
//
// Systems of many test bodies (mass 0) skip the tiles: the rows of their
// massive bodies, each against every body, make their evaluation (see
// accelerations.cpp for why its bits are the same).
//
// A diagonal tile's 28 pairs are packed into 4 vectors of 8 lanes (its
// first 6 bodies' 15 pairs in the first two), so that each pair takes one
// square root and one division; its rows gather their lanes from there.
//
// Short names:
//   i, j       body numbers; i0, j0 the first body of a block
//   a, b       a lane or row in a tile: i = i0 + a, j = j0 + b
//   c          the axis, 0..2
//   x          positions (xi, xj: of a tile's rows and of its columns)
//   d          coordinate differences, as the tables hold them
//   s          the squared distance r^2 = (d0*d0 + d1*d1) + d2*d2
//   fifth      1/r^5 = 1/((s*s)*sqrt(s)); cube = 1/r^3 = fifth * s
//   w          a term's weight, m_i * cube
//   to         the vector from a body to the central body, and p the
//              central body's position
//   sum, acc   accelerations being summed
#ifndef ORRERY_CORE_TILES_H
#define ORRERY_CORE_TILES_H

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "core.h"
#include "core_internal.h"
#include "core_testing.h"

#define ORRERY_INLINE __attribute__((always_inline)) static inline

// ---- Shared by every path ------------------------------------------------------

typedef double v8d __attribute__((vector_size(64)));
enum { TILE = 8 };
static_assert(sizeof(v8d) == TILE * sizeof(double), "one vector holds one tile's row");

// Eight lanes from or to memory, as whole vector moves: a memcpy may go in
// 16-byte pieces, which a 32-byte load of the same place then waits for.
typedef double v8d_unaligned __attribute__((vector_size(64), aligned(8), may_alias));
ORRERY_INLINE void Load_Lanes(v8d& v, const double* p) { v = *reinterpret_cast<const v8d_unaligned*>(p); }
ORRERY_INLINE void Store_Lanes(double* p, const v8d& v) { *reinterpret_cast<v8d_unaligned*>(p) = v; }

// A scalar in every lane. Written out, since GCC splits a scalar-vector
// operation lane by lane when the vector is wider than the machine's.
ORRERY_INLINE void Broadcast(double v, v8d& out) { out = v8d{v, v, v, v, v, v, v, v}; }

// The evaluation's own tables by axis (structure of arrays): positions,
// vectors to the central body, accelerations.
struct Axes {
    double* x[3];
    double* to[3];
    double* acc[3];
};

// The start of a general evaluation: positions by axis, the central body
// where the barycentre condition puts it (three sums, j ascending), the
// vectors to it, its attraction and the central distances.
ORRERY_INLINE Axes Begin_Evaluation(System& sys, const double* __restrict state)
{
    const int N = sys.Bodies;
    const double* m = sys.Mass;
    const Axes e = {{sys.work_position[0], sys.work_position[1], sys.work_position[2]},
                    {sys.work_to_central[0], sys.work_to_central[1], sys.work_to_central[2]},
                    {sys.work_acceleration[0], sys.work_acceleration[1], sys.work_acceleration[2]}};
    double* __restrict x0 = e.x[0];
    double* __restrict x1 = e.x[1];
    double* __restrict x2 = e.x[2];
    for (int j = 1; j <= N; ++j) {
        x0[j] = state[3 * j - 2];
        x1[j] = state[3 * j - 1];
        x2[j] = state[3 * j];
    }
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int j = 1; j <= N; ++j) {
        s0 = s0 + m[j] * x0[j];
        s1 = s1 + m[j] * x1[j];
        s2 = s2 + m[j] * x2[j];
    }
    const double p0 = (-s0) / m[0], p1 = (-s1) / m[0], p2 = (-s2) / m[0];
    double* __restrict to0 = e.to[0];
    double* __restrict to1 = e.to[1];
    double* __restrict to2 = e.to[2];
    double* __restrict acc0 = e.acc[0];
    double* __restrict acc1 = e.acc[1];
    double* __restrict acc2 = e.acc[2];
    double* __restrict central_fifth = sys.Central_Inv_Fifth;
    double* __restrict central_cube = sys.Central_Inv_Cube;
    const double m0 = m[0];
    for (int j = 1; j <= N; ++j) {
        to0[j] = p0 - x0[j];
        to1[j] = p1 - x1[j];
        to2[j] = p2 - x2[j];
        const double s = (to0[j] * to0[j] + to1[j] * to1[j]) + to2[j] * to2[j];
        central_fifth[j] = 1.0 / ((s * s) * std::sqrt(s));
        central_cube[j] = central_fifth[j] * s;
        acc0[j] = (m0 * central_cube[j]) * to0[j];
        acc1[j] = (m0 * central_cube[j]) * to1[j];
        acc2[j] = (m0 * central_cube[j]) * to2[j];
    }
    return e;
}

// The end: To_Central and the accelerations in the state's interleaved
// order, 0 in out[0] and in the velocity half.
ORRERY_INLINE void End_Evaluation(System& sys, const Axes& e, double* __restrict out)
{
    const int N = sys.Bodies;
    const int length = sys.state_length;
    double* tc = sys.To_Central;
    out[0] = 0.0;
    for (int j = 1; j <= N; ++j)
        for (int c = 0; c < 3; ++c) {
            tc[3 * j - 2 + c] = e.to[c][j];
            out[3 * j - 2 + c] = e.acc[c][j];
        }
    for (int k = 3 * N + 1; k < length; ++k) out[k] = 0.0;
}

// The packed pairs of a diagonal tile: `packed_lane[a][b]` is the lane of
// pair (min(a, b), max(a, b)) among 32 (4 vectors of 8). The 15 pairs among
// the first 6 bodies fill lanes 0..14, the pairs with body 6 lanes 16..21,
// pair 6-7 lane 22, the pairs with body 7 lanes 24..29. Lanes 15, 23, 30
// and 31 are spare.
constexpr int packed_lane[TILE][TILE] = {
    {0, 0, 1, 2, 3, 4, 16, 24},      {0, 0, 5, 6, 7, 8, 17, 25},      {1, 5, 0, 9, 10, 11, 18, 26},
    {2, 6, 9, 0, 12, 13, 19, 27},    {3, 7, 10, 12, 0, 14, 20, 28},   {4, 8, 11, 13, 14, 0, 21, 29},
    {16, 17, 18, 19, 20, 21, 0, 22}, {24, 25, 26, 27, 28, 29, 22, 0},
};

// ---- The paths without 512-bit vectors (any x86-64, AVX2) ------------------------
// There GCC keeps 8-lane vector values on the stack and moves them in 16-byte
// pieces, which stalls every wider load after them, so these paths hold
// their tiles in plain arrays, in loops the compiler vectorises.

// Row i of an upper tile: x_i - x_j for the eight j from xj; 1/r^5 also into
// `fifth_row` for the transpose.
ORRERY_INLINE void Upper_Tile_Row(double xi0, double xi1, double xi2, const double* __restrict xj0,
                                  const double* __restrict xj1, const double* __restrict xj2, double* __restrict d0,
                                  double* __restrict d1, double* __restrict d2, double* __restrict fifth,
                                  double* __restrict cube, double* __restrict fifth_row)
{
    for (int b = 0; b < TILE; ++b) {
        d0[b] = xi0 - xj0[b];
        d1[b] = xi1 - xj1[b];
        d2[b] = xi2 - xj2[b];
        const double s = (d0[b] * d0[b] + d1[b] * d1[b]) + d2[b] * d2[b];
        fifth_row[b] = 1.0 / ((s * s) * std::sqrt(s));
        fifth[b] = fifth_row[b];
        cube[b] = fifth_row[b] * s;
    }
}

// Row j of the lower twin: -(x_i - x_j) for the eight i from xi, 1/r^5
// given. Its terms are added to the sums of those eight i at once.
ORRERY_INLINE void Lower_Tile_Row(double xj0, double xj1, double xj2, double mj, const double* __restrict xi0,
                                  const double* __restrict xi1, const double* __restrict xi2,
                                  const double* __restrict fifth_row, double* __restrict d0, double* __restrict d1,
                                  double* __restrict d2, double* __restrict fifth, double* __restrict cube,
                                  double* __restrict sum0, double* __restrict sum1, double* __restrict sum2)
{
    for (int a = 0; a < TILE; ++a) {
        d0[a] = -(xi0[a] - xj0);
        d1[a] = -(xi1[a] - xj1);
        d2[a] = -(xi2[a] - xj2);
        const double s = (d0[a] * d0[a] + d1[a] * d1[a]) + d2[a] * d2[a];
        fifth[a] = fifth_row[a];
        cube[a] = fifth_row[a] * s;
        const double w = mj * cube[a];
        sum0[a] = sum0[a] + w * d0[a];
        sum1[a] = sum1[a] + w * d1[a];
        sum2[a] = sum2[a] + w * d2[a];
    }
}

// The terms of an upper tile's bodies i0..i0+7 in the sums of bodies
// first..last, read back from the rows just written, added in the order
// i0, i0 + 1, ... while the sums stay in registers.
ORRERY_INLINE void Upper_Tile_Terms(int first, int last, const double* __restrict mi, const double* const* cube,
                                    const double* const* d0, const double* const* d1, const double* const* d2,
                                    double* __restrict sum0, double* __restrict sum1, double* __restrict sum2)
{
    const double* __restrict c[8] = {cube[0], cube[1], cube[2], cube[3], cube[4], cube[5], cube[6], cube[7]};
    const double* __restrict e0[8] = {d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], d0[6], d0[7]};
    const double* __restrict e1[8] = {d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], d1[6], d1[7]};
    const double* __restrict e2[8] = {d2[0], d2[1], d2[2], d2[3], d2[4], d2[5], d2[6], d2[7]};
    for (int j = first; j <= last; ++j) {
        double s0 = sum0[j], s1 = sum1[j], s2 = sum2[j];
        for (int a = 0; a < 8; ++a) {
            const double w = mi[a] * c[a][j];
            s0 = s0 + w * e0[a][j];
            s1 = s1 + w * e1[a][j];
            s2 = s2 + w * e2[a][j];
        }
        sum0[j] = s0;
        sum1[j] = s1;
        sum2[j] = s2;
    }
}

ORRERY_INLINE void Transpose_Tile(const double (*in)[TILE], double (*out)[TILE])
{
    for (int a = 0; a < TILE; ++a)
        for (int b = 0; b < TILE; ++b) out[b][a] = in[a][b];
}

// The bodies (a, b), a < b, of each packed lane; spare lanes hold pair 0-1.
struct Lane_Pairs {
    int a[4 * TILE], b[4 * TILE];
};
constexpr Lane_Pairs Make_Lane_Pairs()
{
    Lane_Pairs p{};
    for (int a = 0; a < TILE; ++a)
        for (int b = a + 1; b < TILE; ++b) {
            p.a[packed_lane[a][b]] = a;
            p.b[packed_lane[a][b]] = b;
        }
    for (int l : {15, 23, 30, 31}) p.a[l] = 0, p.b[l] = 1;
    return p;
}
constexpr Lane_Pairs lane_pairs = Make_Lane_Pairs();

// Row a of a diagonal tile: its differences in the form the tables define
// (x_i - x_j after lane a, -(x_j - x_i) before it, 0 at lane a), 1/r^5 from
// the packed pairs, 1.0 at lane a in both 1/r^5 and 1/r^3; written to the
// tables and added to the sums of the tile's bodies at once, a ascending.
template <int a>
ORRERY_INLINE void Narrow_Row(System& sys, int rows, int i0, const double (*xs)[TILE], const double* packed_fifth,
                              const double* m, double (*sums)[TILE])
{
    if (a >= rows) return;
    const int i = i0 + a;
    double d[3][TILE], fifth[TILE], cube[TILE];
    for (int b = 0; b < TILE; ++b) {
        for (int c = 0; c < 3; ++c) d[c][b] = b == a ? 0.0 : b > a ? xs[c][a] - xs[c][b] : -(xs[c][b] - xs[c][a]);
        const double s = (d[0][b] * d[0][b] + d[1][b] * d[1][b]) + d[2][b] * d[2][b];
        fifth[b] = b == a ? 1.0 : packed_fifth[packed_lane[a][b]];
        cube[b] = b == a ? 1.0 : fifth[b] * s;
    }
    std::memcpy(sys.Pair_Delta[0][i] + i0, d[0], sizeof d[0]);
    std::memcpy(sys.Pair_Delta[1][i] + i0, d[1], sizeof d[1]);
    std::memcpy(sys.Pair_Delta[2][i] + i0, d[2], sizeof d[2]);
    std::memcpy(sys.Pair_Inv_Fifth[i] + i0, fifth, sizeof fifth);
    std::memcpy(sys.Pair_Inv_Cube[i] + i0, cube, sizeof cube);
    for (int b = 0; b < TILE; ++b) {
        const double w = m[i] * cube[b];
        for (int c = 0; c < 3; ++c) sums[c][b] = sums[c][b] + w * d[c][b];
    }
}

template <int... A>
ORRERY_INLINE void Narrow_Rows(System& sys, int rows, int i0, const double (*xs)[TILE], const double* packed_fifth,
                               const double* m, double (*sums)[TILE], std::integer_sequence<int, A...>)
{
    (Narrow_Row<A>(sys, rows, i0, xs, packed_fifth, m, sums), ...);
}

// The diagonal tile of bodies i0..i0+7, of which the first `rows` are
// bodies. x and acc point at body i0 of the positions and of the sums.
ORRERY_INLINE void Diagonal_Tile_Narrow(System& sys, int rows, int i0, const double* const x[3], const double* m,
                                        double* const acc[3])
{
    double xs[3][TILE], sums[3][TILE];
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < TILE; ++b) {
            xs[c][b] = x[c][b];
            sums[c][b] = acc[c][b];
        }
    const int lanes = rows <= 6 ? 2 * TILE : 4 * TILE;
    double packed_s[4 * TILE], packed_fifth[4 * TILE];
    for (int l = 0; l < lanes; ++l) {
        const int a = lane_pairs.a[l], b = lane_pairs.b[l];
        const double d0 = xs[0][a] - xs[0][b], d1 = xs[1][a] - xs[1][b], d2 = xs[2][a] - xs[2][b];
        packed_s[l] = (d0 * d0 + d1 * d1) + d2 * d2;
    }
    for (int l = 0; l < lanes; ++l) packed_fifth[l] = 1.0 / ((packed_s[l] * packed_s[l]) * std::sqrt(packed_s[l]));
    Narrow_Rows(sys, rows, i0, xs, packed_fifth, m, sums, std::make_integer_sequence<int, TILE>());
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < TILE; ++b) acc[c][b] = sums[c][b];
}

ORRERY_INLINE void Narrow_Kernel(System& sys, const double* __restrict state, double* __restrict out)
{
    const int N = sys.Bodies;
    const double* m = sys.Mass;
    double** const* delta = sys.Pair_Delta;
    double** const inv_fifth = sys.Pair_Inv_Fifth;
    double** const inv_cube = sys.Pair_Inv_Cube;
    const Axes e = Begin_Evaluation(sys, state);
    double* const x0 = e.x[0];
    double* const x1 = e.x[1];
    double* const x2 = e.x[2];
    double* const acc0 = e.acc[0];
    double* const acc1 = e.acc[1];
    double* const acc2 = e.acc[2];
    double fifth[TILE][TILE], fifth_t[TILE][TILE];
    for (int i0 = 1; i0 <= N; i0 += TILE) {
        const int rows = N - i0 + 1 < TILE ? N - i0 + 1 : TILE;
        const double* const x[3] = {x0 + i0, x1 + i0, x2 + i0};
        double* const acc[3] = {acc0 + i0, acc1 + i0, acc2 + i0};
        Diagonal_Tile_Narrow(sys, rows, i0, x, m, acc);
        for (int j0 = i0 + TILE; j0 <= N; j0 += TILE) {
            for (int a = 0; a < TILE; ++a) {
                const int i = i0 + a;
                Upper_Tile_Row(x0[i], x1[i], x2[i], x0 + j0, x1 + j0, x2 + j0, delta[0][i] + j0, delta[1][i] + j0,
                               delta[2][i] + j0, inv_fifth[i] + j0, inv_cube[i] + j0, fifth[a]);
            }
            // The block is full (an upper tile has blocks after it), and no
            // other tile adds to these j in between.
            Upper_Tile_Terms(j0, j0 + TILE - 1, m + i0, inv_cube + i0, delta[0] + i0, delta[1] + i0, delta[2] + i0,
                             acc0, acc1, acc2);
            Transpose_Tile(fifth, fifth_t);
            const int columns = N - j0 + 1 < TILE ? N - j0 + 1 : TILE;
            for (int b = 0; b < columns; ++b) {
                const int j = j0 + b;
                Lower_Tile_Row(x0[j], x1[j], x2[j], m[j], x0 + i0, x1 + i0, x2 + i0, fifth_t[b], delta[0][j] + i0,
                               delta[1][j] + i0, delta[2][j] + i0, inv_fifth[j] + i0, inv_cube[j] + i0, acc0 + i0,
                               acc1 + i0, acc2 + i0);
            }
        }
    }
    End_Evaluation(sys, e, out);
}

// ---- Systems of test bodies (every path) -----------------------------------------
// Where the system's pulls_of_massive_only holds, body j's sum takes only the
// terms of the massive bodies i, ascending, and then + 0.0. That is its sum
// over every i to the bit: see accelerations.cpp.

// Row i of a massive body against the bodies first..last, all before i (the
// lower form -(x_j - x_i)) or all after it (x_i - x_j): written to the
// tables and added to the sums of those j. `nonfinite` is set where a
// 1/r^3 is not a finite number.
template <bool Before>
ORRERY_INLINE void Massive_Row(int first, int last, double xi0, double xi1, double xi2, double mi,
                               const double* __restrict x0, const double* __restrict x1, const double* __restrict x2,
                               double* __restrict d0, double* __restrict d1, double* __restrict d2,
                               double* __restrict fifth, double* __restrict cube, double* __restrict acc0,
                               double* __restrict acc1, double* __restrict acc2, int& nonfinite)
{
    int bad = 0;
    for (int j = first; j <= last; ++j) {
        const double e0 = Before ? -(x0[j] - xi0) : xi0 - x0[j];
        const double e1 = Before ? -(x1[j] - xi1) : xi1 - x1[j];
        const double e2 = Before ? -(x2[j] - xi2) : xi2 - x2[j];
        const double s = (e0 * e0 + e1 * e1) + e2 * e2;
        const double f = 1.0 / ((s * s) * std::sqrt(s));
        const double q = f * s;
        d0[j] = e0;
        d1[j] = e1;
        d2[j] = e2;
        fifth[j] = f;
        cube[j] = q;
        const double w = mi * q;
        acc0[j] = acc0[j] + w * e0;
        acc1[j] = acc1[j] + w * e1;
        acc2[j] = acc2[j] + w * e2;
        bad |= !(std::fabs(q) <= __DBL_MAX__);
    }
    nonfinite |= bad;
}

// The evaluation that takes only the massive bodies' pulls: their rows of the
// tables (the rows of the test bodies are not written), the accelerations of
// every body. Returns 0, its work unfinished, where a pair's 1/r^3 is not a
// finite number (bodies at one place): the whole evaluation then gives the
// NaN a test body's 0 * inf makes.
ORRERY_INLINE bool Massive_Pulls_Kernel(System& sys, const double* __restrict state, double* __restrict out)
{
    const int N = sys.Bodies;
    const double* m = sys.Mass;
    const Axes e = Begin_Evaluation(sys, state);
    double* const* x = e.x;
    double* const* acc = e.acc;
    int nonfinite = 0;
    for (int k = 0; k < sys.massive_count; ++k) {
        const int i = sys.massive_bodies[k];
        double* const d[3] = {sys.Pair_Delta[0][i], sys.Pair_Delta[1][i], sys.Pair_Delta[2][i]};
        Massive_Row<true>(1, i - 1, x[0][i], x[1][i], x[2][i], m[i], x[0], x[1], x[2], d[0], d[1], d[2],
                          sys.Pair_Inv_Fifth[i], sys.Pair_Inv_Cube[i], acc[0], acc[1], acc[2], nonfinite);
        Massive_Row<false>(i + 1, N, x[0][i], x[1][i], x[2][i], m[i], x[0], x[1], x[2], d[0], d[1], d[2],
                           sys.Pair_Inv_Fifth[i], sys.Pair_Inv_Cube[i], acc[0], acc[1], acc[2], nonfinite);
    }
    if (nonfinite) return false;
    for (int c = 0; c < 3; ++c) {
        double* __restrict sum = acc[c];
        for (int j = 1; j <= N; ++j) sum[j] = sum[j] + 0.0;  // a -0 becomes +0, as body j's own term makes it
    }
    End_Evaluation(sys, e, out);
    return true;
}

// ---- The 512-bit path ------------------------------------------------------------

#define ORRERY_WIDE_INLINE __attribute__((always_inline, target(ORRERY_AVX512))) static inline

// 1/((s*s)*sqrt(s)) in every lane: vsqrtpd is correctly rounded, as
// std::sqrt is. (The unmasked intrinsic trips GCC 12's -Wuninitialized; the
// full mask is the same.)
ORRERY_WIDE_INLINE void Inverse_Fifth(const v8d& s, v8d& out)
{
    const v8d one = {1, 1, 1, 1, 1, 1, 1, 1};
    out = one / ((s * s) * v8d(_mm512_mask_sqrt_pd(s, 0xFF, s)));
}

// Where the rows of a tile go in the pair tables: the tile's first element
// in each table, and the distance between rows (the same for every table,
// all being (N + 1) x (N + 1) matrices from one allocator). Kept in
// registers, so that storing a row does not make the compiler fetch the row
// pointers again, as it must after a store through a may_alias vector.
struct Tile_Rows {
    double* delta[3];
    double* fifth;
    double* cube;
    ptrdiff_t stride;
};

static inline Tile_Rows Tile_At(const System& sys, int i0, int j0)
{
    const ptrdiff_t stride = Row_Stride(sys.Pair_Inv_Cube);
    return Tile_Rows{{sys.Pair_Delta[0][i0] + j0, sys.Pair_Delta[1][i0] + j0, sys.Pair_Delta[2][i0] + j0},
                     sys.Pair_Inv_Fifth[i0] + j0,
                     sys.Pair_Inv_Cube[i0] + j0,
                     stride};
}

// The gather of row a from the packed vectors: lanes of pairs in lanes 0..15
// from the first two vectors, those in lanes 16..31 from the other two;
// lane a itself takes spare lane 15, which holds 1.0.
enum { DIAGONAL_LANE = 15 };
constexpr int Low_Lane(int a, int b) { return a == b ? DIAGONAL_LANE : packed_lane[a][b] < 16 ? packed_lane[a][b] : 0; }
constexpr int High_Lane(int a, int b) { return packed_lane[a][b] >= 16 ? packed_lane[a][b] - 16 : 0; }
constexpr unsigned From_High(int a, int b) { return a != b && packed_lane[a][b] >= 16 ? 1u << b : 0u; }

// Row a's eight lanes of packed values (1/r^5 or 1/r^3): each lane b from
// the pair (a, b), lane a the 1.0 of DIAGONAL_LANE.
template <int a>
ORRERY_WIDE_INLINE v8d Gather_Row(const v8d packed[4])
{
    constexpr __mmask8 from_high =
        static_cast<__mmask8>(From_High(a, 0) | From_High(a, 1) | From_High(a, 2) | From_High(a, 3) | From_High(a, 4) |
                              From_High(a, 5) | From_High(a, 6) | From_High(a, 7));
    return _mm512_mask_mov_pd(
        __builtin_shufflevector(packed[0], packed[1], Low_Lane(a, 0), Low_Lane(a, 1), Low_Lane(a, 2), Low_Lane(a, 3),
                                Low_Lane(a, 4), Low_Lane(a, 5), Low_Lane(a, 6), Low_Lane(a, 7)),
        from_high,
        __builtin_shufflevector(packed[2], packed[3], High_Lane(a, 0), High_Lane(a, 1), High_Lane(a, 2),
                                High_Lane(a, 3), High_Lane(a, 4), High_Lane(a, 5), High_Lane(a, 6), High_Lane(a, 7)));
}

// 1/r^5 and 1/r^3 of a diagonal tile's pairs, packed as packed_lane lays
// them out: cube = fifth * s with the pair's squared distance s, which both
// orders of the pair share (a difference and its negation have the same
// square), as the tables define it. Lane DIAGONAL_LANE holds 1.0 in both.
ORRERY_WIDE_INLINE void Packed_Pairs(int bodies, const v8d x[3], v8d fifth[4], v8d cube[4])
{
    v8d d[4][3];
    const int vectors = bodies <= 1 ? 0 : bodies <= 3 ? 1 : bodies <= 6 ? 2 : 4;
    for (int c = 0; c < 3; ++c) {
        // pairs 0-1 0-2 0-3 0-4 0-5 1-2 1-3 1-4
        d[0][c] = __builtin_shufflevector(x[c], x[c], 0, 0, 0, 0, 0, 1, 1, 1) -
                  __builtin_shufflevector(x[c], x[c], 1, 2, 3, 4, 5, 2, 3, 4);
        // pairs 1-5 2-3 2-4 2-5 3-4 3-5 4-5, spare 0-1
        d[1][c] = __builtin_shufflevector(x[c], x[c], 1, 2, 2, 2, 3, 3, 4, 0) -
                  __builtin_shufflevector(x[c], x[c], 5, 3, 4, 5, 4, 5, 5, 1);
        // pairs 0-6 1-6 2-6 3-6 4-6 5-6 6-7, spare 0-1
        d[2][c] = __builtin_shufflevector(x[c], x[c], 0, 1, 2, 3, 4, 5, 6, 0) -
                  __builtin_shufflevector(x[c], x[c], 6, 6, 6, 6, 6, 6, 7, 1);
        // pairs 0-7 1-7 2-7 3-7 4-7 5-7, spare 0-1 0-1
        d[3][c] = __builtin_shufflevector(x[c], x[c], 0, 1, 2, 3, 4, 5, 0, 0) -
                  __builtin_shufflevector(x[c], x[c], 7, 7, 7, 7, 7, 7, 1, 1);
    }
    const v8d none = {0, 0, 0, 0, 0, 0, 0, 0};  // lanes only padding bodies would read
    for (int v = 0; v < 4; ++v) {
        if (v < vectors) {
            const v8d s = (d[v][0] * d[v][0] + d[v][1] * d[v][1]) + d[v][2] * d[v][2];
            Inverse_Fifth(s, fifth[v]);
            cube[v] = fifth[v] * s;
        } else {
            fifth[v] = cube[v] = none;
        }
    }
    const v8d one = {1, 1, 1, 1, 1, 1, 1, 1};
    fifth[1] = _mm512_mask_mov_pd(fifth[1], 1 << (DIAGONAL_LANE - TILE), one);
    cube[1] = _mm512_mask_mov_pd(cube[1], 1 << (DIAGONAL_LANE - TILE), one);
}

// Lane k of v in every lane. Lanes 0 and 1 go through the low 128 bits
// (vbroadcastsd, after a vpermilpd for lane 1), which takes a third of the
// time of a permutation across the vector: these broadcasts lie on the
// small steps' chain of latency.
template <int k>
ORRERY_WIDE_INLINE v8d Lane_Everywhere(const v8d& v)
{
    // (The unmasked broadcast trips GCC 12's -Wmaybe-uninitialized; the full
    // mask is the same.)
    if constexpr (k == 1) {
        typedef double v2d __attribute__((vector_size(16)));
        const v2d low = __builtin_shufflevector(v, v, 0, 1);
        return v8d(_mm512_mask_broadcastsd_pd(__m512d(v), 0xFF, _mm_permute_pd(__m128d(low), 1)));
    } else {
        return __builtin_shufflevector(v, v, k, k, k, k, k, k, k, k);
    }
}

// The tangent of a diagonal tile while it is made: the deviations of the
// tile's bodies by axis and the sums of their tangent accelerations (see
// Tangent_Accelerations for the terms and their order).
struct Tile_Tangent {
    v8d dx[3];
    v8d sum[3];
};

// Row a of the diagonal tile of bodies i0..i0+7: the differences in the
// form the tables define (x_i - x_j after lane a, -(x_j - x_i) before it, 0
// at lane a), 1/r^5 and 1/r^3 gathered from the packed pairs (1.0 at lane
// a); written to the tables (with Store) and added to the sums of the
// tile's bodies at once, a ascending. xi holds the tile's positions, body
// i0 + a at xi[c][a * stride], so that its broadcasts come straight from
// memory; without xi (nullptr) they come from x. With a tangent, the row's
// tangent terms join its sums in the same order, lane a left out.
template <int a, bool Store>
ORRERY_WIDE_INLINE void Diagonal_Row(int rows, int i0, const Tile_Rows& tile, const v8d x[3], const double* const xi[3],
                                     int stride, const v8d packed_fifth[4], const v8d packed_cube[4], const double* m,
                                     v8d acc[3], Tile_Tangent* tangent)
{
    if (a >= rows) return;
    constexpr __mmask8 before = static_cast<__mmask8>((1u << a) - 1);  // lanes b < a: the lower form
    constexpr __mmask8 off_diagonal = static_cast<__mmask8>(~(1u << a));
    const v8d negate_before = {0 < a ? -0.0 : 0.0, 1 < a ? -0.0 : 0.0, 2 < a ? -0.0 : 0.0, 3 < a ? -0.0 : 0.0,
                               4 < a ? -0.0 : 0.0, 5 < a ? -0.0 : 0.0, 6 < a ? -0.0 : 0.0, 7 < a ? -0.0 : 0.0};
    v8d d[3];
    for (int c = 0; c < 3; ++c) {
        const v8d here = xi != nullptr ? _mm512_set1_pd(xi[c][a * stride]) : Lane_Everywhere<a>(x[c]);
        const v8d upper = here - x[c];
        const v8d both = _mm512_mask_sub_pd(upper, before, x[c], here);  // x_j - x_i before lane a
        d[c] = _mm512_maskz_xor_pd(off_diagonal, both, negate_before);   // negated there, 0 at lane a
    }
    const v8d fifth = Gather_Row<a>(packed_fifth);
    const v8d cube = Gather_Row<a>(packed_cube);
    if (Store) {
        const ptrdiff_t row = a * tile.stride;
        Store_Lanes(tile.delta[0] + row, d[0]);
        Store_Lanes(tile.delta[1] + row, d[1]);
        Store_Lanes(tile.delta[2] + row, d[2]);
        Store_Lanes(tile.fifth + row, fifth);
        Store_Lanes(tile.cube + row, cube);
    }
    const v8d mi = _mm512_set1_pd(m[i0 + a]);
    const v8d w = mi * cube;
    for (int c = 0; c < 3; ++c) acc[c] = acc[c] + w * d[c];
    if (tangent != nullptr) {
        const v8d three = {3, 3, 3, 3, 3, 3, 3, 3};
        v8d dd[3];
        for (int c = 0; c < 3; ++c) dd[c] = Lane_Everywhere<a>(tangent->dx[c]) - tangent->dx[c];
        const v8d e = (d[0] * dd[0] + d[1] * dd[1]) + d[2] * dd[2];
        const v8d g = (three * fifth) * e;
        for (int c = 0; c < 3; ++c)
            tangent->sum[c] =
                _mm512_mask_add_pd(tangent->sum[c], off_diagonal, tangent->sum[c], mi * (cube * dd[c] - g * d[c]));
    }
}

template <bool Store, int... A>
ORRERY_WIDE_INLINE void Diagonal_Rows(int rows, int i0, const Tile_Rows& tile, const v8d x[3],
                                      const double* const xi[3], int stride, const v8d packed_fifth[4],
                                      const v8d packed_cube[4], const double* m, v8d acc[3], Tile_Tangent* tangent,
                                      std::integer_sequence<int, A...>)
{
    (Diagonal_Row<A, Store>(rows, i0, tile, x, xi, stride, packed_fifth, packed_cube, m, acc, tangent), ...);
}

// The diagonal tile of bodies i0..i0+7, of which the first `rows` are bodies.
template <bool Store = true>
ORRERY_WIDE_INLINE void Diagonal_Tile(const System& sys, int rows, int i0, const v8d x[3], const double* const xi[3],
                                      int stride, const double* m, v8d acc[3], Tile_Tangent* tangent = nullptr)
{
    v8d packed_fifth[4], packed_cube[4];
    Packed_Pairs(rows, x, packed_fifth, packed_cube);
    const Tile_Rows tile = Tile_At(sys, i0, i0);
    Diagonal_Rows<Store>(rows, i0, tile, x, xi, stride, packed_fifth, packed_cube, m, acc, tangent,
                         std::make_integer_sequence<int, TILE>());
}

// The 8 x 8 transpose of a tile held in eight vectors, 24 shuffles: lanes
// exchanged in pairs of rows, then of row pairs, then of row quads.
ORRERY_WIDE_INLINE void Transpose_In_Registers(const v8d r[TILE], v8d out[TILE])
{
    v8d t[TILE], u[TILE];
    for (int k = 0; k < TILE; k += 2) {
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 2, 10, 4, 12, 6, 14);      // even lanes of both
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 1, 9, 3, 11, 5, 13, 7, 15);  // odd lanes of both
    }
    for (int k = 0; k < TILE; k += 4) {
        u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);        // lane pairs 0, 2 of both
        u[k + 2] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);  // lane pairs 1, 3
        u[k + 1] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);        // low halves of both
        out[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);  // high halves
    }
}

// An upper tile being made: its rows' place in the tables, and the
// positions and sums of its bodies j0..j0+7.
struct Upper_Tile {
    Tile_Rows rows;
    int j0;
    v8d xj[3], sum_j[3];
};

ORRERY_WIDE_INLINE void Start_Upper_Tile(const System& sys, Upper_Tile& tile, int i0, int j0, const Axes& e)
{
    tile.rows = Tile_At(sys, i0, j0);
    tile.j0 = j0;
    for (int c = 0; c < 3; ++c) {
        Load_Lanes(tile.xj[c], e.x[c] + j0);
        Load_Lanes(tile.sum_j[c], e.acc[c] + j0);
    }
}

// Row a of an upper tile: body i = i0 + a against the tile's bodies j, its
// terms added to their sums at once, a ascending. Its 1/r^5 is kept in
// `fifth` for the lower twin.
ORRERY_WIDE_INLINE void Upper_Row(Upper_Tile& tile, int a, const double* const xi[3], const double* mi, v8d& fifth)
{
    v8d d[3];
    for (int c = 0; c < 3; ++c) d[c] = _mm512_set1_pd(xi[c][a]) - tile.xj[c];
    const v8d s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    Inverse_Fifth(s, fifth);
    const v8d cube = fifth * s;
    const ptrdiff_t row = a * tile.rows.stride;
    for (int c = 0; c < 3; ++c) Store_Lanes(tile.rows.delta[c] + row, d[c]);
    Store_Lanes(tile.rows.fifth + row, fifth);
    Store_Lanes(tile.rows.cube + row, cube);
    const v8d w = _mm512_set1_pd(mi[a]) * cube;
    for (int c = 0; c < 3; ++c) tile.sum_j[c] = tile.sum_j[c] + w * d[c];
}

ORRERY_WIDE_INLINE void Finish_Upper_Tile(const Upper_Tile& tile, const Axes& e)
{
    for (int c = 0; c < 3; ++c) Store_Lanes(e.acc[c] + tile.j0, tile.sum_j[c]);
}

// Row j = j0 + b of a lower twin: body j against the block's bodies i, the
// differences as the negations the tables define, 1/r^5 from the transposed
// upper tile; the next term of the sums of the block's bodies.
ORRERY_WIDE_INLINE void Lower_Row(const Tile_Rows& lower, int b, const v8d xi[3], const Axes& e, int j, const double* m,
                                  const v8d& fifth, v8d sum_i[3])
{
    v8d d[3];
    for (int c = 0; c < 3; ++c) d[c] = -(xi[c] - _mm512_set1_pd(e.x[c][j]));
    const v8d s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    const v8d cube = fifth * s;
    const ptrdiff_t row = b * lower.stride;
    for (int c = 0; c < 3; ++c) Store_Lanes(lower.delta[c] + row, d[c]);
    Store_Lanes(lower.fifth + row, fifth);
    Store_Lanes(lower.cube + row, cube);
    const v8d w = _mm512_set1_pd(m[j]) * cube;
    for (int c = 0; c < 3; ++c) sum_i[c] = sum_i[c] + w * d[c];
}

// More than 8 bodies. Each upper tile's rows are added to the sums of its
// bodies j as they are made (not read back), the sums of the block's own
// bodies i stay in registers through all its lower twins, 1/r^5 crosses the
// diagonal by a transpose in registers.
ORRERY_WIDE_INLINE void Wide_Kernel(System& sys, const double* __restrict state, double* __restrict out)
{
    const int N = sys.Bodies;
    const double* m = sys.Mass;
    const Axes e = Begin_Evaluation(sys, state);
    for (int i0 = 1; i0 <= N; i0 += TILE) {
        const int rows = N - i0 + 1 < TILE ? N - i0 + 1 : TILE;
        v8d xi[3], sum_i[3];
        for (int c = 0; c < 3; ++c) {
            Load_Lanes(xi[c], e.x[c] + i0);
            Load_Lanes(sum_i[c], e.acc[c] + i0);
        }
        const double* const xi_memory[3] = {e.x[0] + i0, e.x[1] + i0, e.x[2] + i0};
        Diagonal_Tile(sys, rows, i0, xi, xi_memory, 1, m, sum_i);
        for (int j0 = i0 + TILE; j0 <= N; j0 += TILE) {
            Upper_Tile upper{};
            Start_Upper_Tile(sys, upper, i0, j0, e);
            v8d fifth[TILE];
            for (int a = 0; a < TILE; ++a) Upper_Row(upper, a, xi_memory, m + i0, fifth[a]);
            Finish_Upper_Tile(upper, e);
            v8d fifth_t[TILE];
            Transpose_In_Registers(fifth, fifth_t);
            const Tile_Rows lower = Tile_At(sys, j0, i0);
            const int columns = N - j0 + 1 < TILE ? N - j0 + 1 : TILE;
            for (int b = 0; b < columns; ++b) Lower_Row(lower, b, xi, e, j0 + b, m, fifth_t[b], sum_i);
        }
        for (int c = 0; c < 3; ++c) Store_Lanes(e.acc[c] + i0, sum_i[c]);
    }
    End_Evaluation(sys, e, out);
}

// The first `count` (0..8) lanes, as a mask for the masked moves that touch
// nothing past the values they are given.
ORRERY_WIDE_INLINE __mmask8 First_Lanes(int count)
{
    return static_cast<__mmask8>(count >= 8 ? 0xFF : count <= 0 ? 0 : (1u << count) - 1);
}

// The interleaved x y z of bodies 1..N (N <= 8), as the state holds them:
// three vectors, zero past the 3N values (nothing past them is read).
ORRERY_WIDE_INLINE void Load_Interleaved(const double* xyz, int N, v8d raw[3])
{
    raw[0] = _mm512_maskz_loadu_pd(First_Lanes(3 * N), xyz);            // x0 y0 z0 x1 y1 z1 x2 y2
    raw[1] = _mm512_maskz_loadu_pd(First_Lanes(3 * N - 8), xyz + 8);    // z2 x3 y3 z3 x4 y4 z4 x5
    raw[2] = _mm512_maskz_loadu_pd(First_Lanes(3 * N - 16), xyz + 16);  // y5 z5 x6 y6 z6 x7 y7 z7
}

// One vector per axis from the interleaved three.
ORRERY_WIDE_INLINE void Axes_Of(const v8d raw[3], v8d x[3])
{
    const v8d a = raw[0], b = raw[1], c = raw[2];
    // x0..x5 from a and b, then x6 x7 from c; likewise y and z.
    x[0] =
        __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3, 4, 5, 10, 13);
    x[1] =
        __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3, 4, 8, 11, 14);
    x[2] =
        __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3, 4, 9, 12, 15);
}

// The other way: one vector per axis into the interleaved three. The lanes
// past 3N hold copies of others: whoever keeps them masks them off.
ORRERY_WIDE_INLINE void Interleave(const v8d v[3], v8d out[3])
{
    // x0 y0 _ x1 y1 _ x2 y2, then z0 z1 into the gaps
    out[0] = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 0, 8, 0, 1, 9, 0, 2, 10), v[2], 0, 1, 8, 3, 4,
                                     9, 6, 7);
    // _ x3 y3 _ x4 y4 _ x5, then z2 z3 z4
    out[1] = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 0, 3, 11, 0, 4, 12, 0, 5), v[2], 10, 1, 2, 11,
                                     4, 5, 12, 7);
    // y5 _ x6 y6 _ x7 y7 _, then z5 z6 z7
    out[2] = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 13, 0, 6, 14, 0, 7, 15, 0), v[2], 0, 13, 2, 3,
                                     14, 5, 6, 15);
}

// One vector per axis into the interleaved x y z of bodies 1..N; nothing
// past them is written.
ORRERY_WIDE_INLINE void Store_Interleaved(double* xyz, int N, const v8d v[3])
{
    v8d out[3];
    Interleave(v, out);
    _mm512_mask_storeu_pd(xyz, First_Lanes(3 * N), out[0]);
    _mm512_mask_storeu_pd(xyz + 8, First_Lanes(3 * N - 8), out[1]);
    _mm512_mask_storeu_pd(xyz + 16, First_Lanes(3 * N - 16), out[2]);
}

// A positive power of two far from the ends of the range: its reciprocal is
// exact, so that x / m0 and x * (1 / m0) are the same correctly rounded
// number for every x, and the multiplication is several times quicker.
static inline bool Has_Exact_Reciprocal(double m0)
{
    uint64_t bits;
    std::memcpy(&bits, &m0, sizeof bits);
    const uint64_t exponent = bits >> 52;  // the sign bit is 0 for a positive m0
    return (bits & ((uint64_t{1} << 52) - 1)) == 0 && exponent >= 1023 - 1000 && exponent <= 1023 + 1000;
}

// The masses an evaluation of up to 8 bodies reads, in registers.
// (-s) / m0 = s / (-m0) and (-s) * (1/m0) = s * (-(1/m0)) exactly, the
// sign of a quotient or product being the sign bits' exclusive or: the
// negations are taken once, off the chain of latency.
struct Small_Masses {
    v8d mass;              // bodies 1..8, zero past N
    v8d m0, negative_m0;   // the central mass and its negation
    v8d negative_inverse;  // -(1/m0): the tangent's, and exact where Has_Exact_Reciprocal
};

ORRERY_WIDE_INLINE Small_Masses Masses_Of(const System& sys)
{
    Small_Masses k;
    Load_Lanes(k.mass, sys.Mass + 1);  // zero past N
    Broadcast(sys.Mass[0], k.m0);
    Broadcast(-sys.Mass[0], k.negative_m0);
    Broadcast(-(1.0 / sys.Mass[0]), k.negative_inverse);
    return k;
}

// What an evaluation of up to 8 bodies leaves for the tangent: each body's
// vector to the central body, 1/r^5 and 1/r^3, by axis.
struct Central_Terms {
    v8d to[3], fifth, cube;
};

// The sum of lanes 0..N-1 of v, from 0.0 and in lane order, in every lane:
// the order a sum over bodies j = 1..N is defined in.
template <int N>
ORRERY_WIDE_INLINE v8d Ordered_Sum(const v8d& v)
{
    const v8d zero = {0, 0, 0, 0, 0, 0, 0, 0};
    v8d sum = zero + Lane_Everywhere<0>(v);
    if (N > 1) sum = sum + Lane_Everywhere<1>(v);
    if (N > 2) sum = sum + Lane_Everywhere<2>(v);
    if (N > 3) sum = sum + Lane_Everywhere<3>(v);
    if (N > 4) sum = sum + Lane_Everywhere<4>(v);
    if (N > 5) sum = sum + Lane_Everywhere<5>(v);
    if (N > 6) sum = sum + Lane_Everywhere<6>(v);
    if (N > 7) sum = sum + Lane_Everywhere<7>(v);
    return sum;
}

// The tangent's central terms of bodies 1..N into the tile's sums, before
// the rows add theirs: the central body's deviation from the barycentre
// condition, then each body's term, as Tangent_Accelerations computes them.
template <int N>
ORRERY_WIDE_INLINE void Central_Tangent(const Small_Masses& k, const Central_Terms& central, Tile_Tangent& t)
{
    const v8d three = {3, 3, 3, 3, 3, 3, 3, 3};
    v8d r[3];
    for (int c = 0; c < 3; ++c) r[c] = Ordered_Sum<N>(k.mass * t.dx[c]) * k.negative_inverse - t.dx[c];
    const v8d e = (central.to[0] * r[0] + central.to[1] * r[1]) + central.to[2] * r[2];
    const v8d g = (three * central.fifth) * e;
    for (int c = 0; c < 3; ++c) t.sum[c] = k.m0 * (central.cube * r[c] - g * central.to[c]);
}

// The evaluation of bodies 1..N (N <= 8) from their positions by axis in
// registers (zero past N): the accelerations by axis into acc, with every
// operation of the general evaluation. With Store the tables are written
// as the general evaluation writes them; with Reciprocal the central body's
// place is multiplied by 1/m0 (exact, see Has_Exact_Reciprocal); with a
// tangent, its sums are made too.
template <int N, bool Store, bool Reciprocal>
ORRERY_WIDE_INLINE void Small_Evaluation(System& sys, const Small_Masses& k, const v8d x[3], v8d acc[3],
                                         Tile_Tangent* tangent)
{
    // Each axis's barycentre sum takes its terms m_j * x_j in the defined
    // order j = 1..N and lands in every lane, where the central body's
    // place and the vectors to it are made without another shuffle.
    Central_Terms central;
    v8d* to = central.to;
    for (int c = 0; c < 3; ++c) {
        const v8d sum = Ordered_Sum<N>(k.mass * x[c]);
        const v8d p = Reciprocal ? sum * k.negative_inverse : sum / k.negative_m0;  // (-sum) / m0
        to[c] = p - x[c];
    }
    const v8d s = (to[0] * to[0] + to[1] * to[1]) + to[2] * to[2];
    Inverse_Fifth(s, central.fifth);
    central.cube = central.fifth * s;
    if (Store) {
        Store_Lanes(sys.Central_Inv_Fifth + 1, central.fifth);
        Store_Lanes(sys.Central_Inv_Cube + 1, central.cube);
        Store_Interleaved(sys.To_Central + 1, N, to);
    }
    for (int c = 0; c < 3; ++c) acc[c] = (k.m0 * central.cube) * to[c];
    if (tangent != nullptr) Central_Tangent<N>(k, central, *tangent);
    Diagonal_Tile<Store>(sys, N, 1, x, nullptr, 0, sys.Mass, acc, tangent);
}

// Up to 8 bodies, everything in registers; compiled for each N, so that
// every mask and every row count is a constant.
template <int N>
ORRERY_WIDE_INLINE void Small_Kernel(System& sys, const double* __restrict state, double* __restrict out)
{
    const Small_Masses k = Masses_Of(sys);
    v8d raw[3], x[3], acc[3];
    Load_Interleaved(state + 1, N, raw);
    Axes_Of(raw, x);
    if (Has_Exact_Reciprocal(sys.Mass[0])) Small_Evaluation<N, true, true>(sys, k, x, acc, nullptr);
    else Small_Evaluation<N, true, false>(sys, k, x, acc, nullptr);
    out[0] = 0.0;
    Store_Interleaved(out + 1, N, acc);
    const v8d zero = {0, 0, 0, 0, 0, 0, 0, 0};
    const v8d zeros[3] = {zero, zero, zero};
    Store_Interleaved(out + 3 * N + 1, N, zeros);  // the velocity half
}

#endif
