// The gravitational accelerations of the orbiting bodies (G = 1): the
// model's derivative function, Compute_Accelerations, in three compiled
// variants (any x86-64, AVX2, AVX-512) that give the same bits, and the
// run-time choice among them.
//
// The central body is not integrated; each evaluation places it by the
// barycentre condition m0*x0 + sum(m_j*x_j) = 0. The pair tables are exactly
// symmetric (1/r^3, 1/r^5) and antisymmetric (coordinate differences): each
// lower-triangle entry holds the value the definition gives it, the negation
// or the copy of its upper twin. The evaluation works in tiles of 8 bodies,
// vectorised, and gives the bits of the plain evaluation in the defined order.
#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "core.h"
#include "core_internal.h"
#include "core_testing.h"

// The evaluation, arranged for speed with every operation kept: the same
// operands, the same grouping and, for every sum, the same order of terms as
// the definition, so the result is the same to the last bit. What changes is
// the layout: coordinates by axis, each pair once with its mirror stored, and
// the mutual sum for all bodies j taken row by row (i outer, ascending), which
// adds the terms of each body in the defined order i = 1..N. Unit interaction
// masks are not multiplied in (a product by 1.0 is the identity). The loops
// vectorise; sqrt and division are exact in every lane.
#define ORRERY_INLINE __attribute__((always_inline)) static inline

// Vectors to the central body, its attraction and the central distances.
ORRERY_INLINE void Central_Terms(int N, double p0, double p1, double p2, double m0, const double* __restrict x0,
                                 const double* __restrict x1, const double* __restrict x2, double* __restrict t0,
                                 double* __restrict t1, double* __restrict t2, double* __restrict cif,
                                 double* __restrict cic, double* __restrict a0, double* __restrict a1,
                                 double* __restrict a2)
{
    for (int j = 1; j <= N; ++j) {
        t0[j] = p0 - x0[j];
        t1[j] = p1 - x1[j];
        t2[j] = p2 - x2[j];
        const double s = (t0[j] * t0[j] + t1[j] * t1[j]) + t2[j] * t2[j];
        cif[j] = 1.0 / ((s * s) * std::sqrt(s));
        cic[j] = cif[j] * s;
        a0[j] = (m0 * cic[j]) * t0[j];
        a1[j] = (m0 * cic[j]) * t1[j];
        a2[j] = (m0 * cic[j]) * t2[j];
    }
}

// The terms of a whole tile of bodies i0..i0+7 in the mutual sums of bodies
// first..last, added in the order i0, i0 + 1, ... while the sums stay in
// registers.
ORRERY_INLINE void Mutual_Block(int first, int last, const double* __restrict mi, const double* const* cube,
                                const double* const* d0, const double* const* d1, const double* const* d2,
                                double* __restrict a0, double* __restrict a1, double* __restrict a2)
{
    const double* __restrict c[8] = {cube[0], cube[1], cube[2], cube[3], cube[4], cube[5], cube[6], cube[7]};
    const double* __restrict e0[8] = {d0[0], d0[1], d0[2], d0[3], d0[4], d0[5], d0[6], d0[7]};
    const double* __restrict e1[8] = {d1[0], d1[1], d1[2], d1[3], d1[4], d1[5], d1[6], d1[7]};
    const double* __restrict e2[8] = {d2[0], d2[1], d2[2], d2[3], d2[4], d2[5], d2[6], d2[7]};
    for (int j = first; j <= last; ++j) {
        double s0 = a0[j], s1 = a1[j], s2 = a2[j];
        for (int a = 0; a < 8; ++a) {
            const double w = mi[a] * c[a][j];
            s0 = s0 + w * e0[a][j];
            s1 = s1 + w * e1[a][j];
            s2 = s2 + w * e2[a][j];
        }
        a0[j] = s0;
        a1[j] = s1;
        a2[j] = s2;
    }
}

// Pairs by tiles of 8 x 8 bodies (bodies 1..8, 9..16, ...). A tile above the
// diagonal is computed row by row; its lower-triangle twin is written at the
// same time: coordinate differences recomputed as the negation the tables
// define (the same bits), squared distances from them (the same bits), and
// 1/r^5 moved across by an in-register transpose instead of a second square
// root and division. Diagonal tiles are computed whole, lane by lane choosing
// the upper or the lower form. The ragged edge goes element by element.
typedef double v8d __attribute__((vector_size(64)));
typedef long long v8l __attribute__((vector_size(64)));
enum { TILE = 8 };

// Eight lanes from or to memory, as whole vector moves: a memcpy may go in
// 16-byte pieces, which a 32-byte load of the same place then waits for.
typedef double v8d_unaligned __attribute__((vector_size(64), aligned(8), may_alias));
ORRERY_INLINE void Load_Lanes(v8d& v, const double* p) { v = *reinterpret_cast<const v8d_unaligned*>(p); }
ORRERY_INLINE void Store_Lanes(double* p, const v8d& v) { *reinterpret_cast<v8d_unaligned*>(p) = v; }

// A scalar in every lane. Written out, since GCC splits a scalar-vector
// operation lane by lane when the vector is wider than the machine's.
ORRERY_INLINE void Broadcast(double v, v8d& out) { out = v8d{v, v, v, v, v, v, v, v}; }

// The 8 x 8 transpose of a tile of values, for the paths without 512-bit
// vectors (the 512-bit path transposes in registers).
ORRERY_INLINE void Transpose_Tile(const double (*in)[TILE], double (*out)[TILE])
{
    for (int a = 0; a < TILE; ++a)
        for (int b = 0; b < TILE; ++b) out[b][a] = in[a][b];
}

// Row i of an upper tile: x_i - x_j for the eight j from xj.
ORRERY_INLINE void Upper_Tile_Row(double xi0, double xi1, double xi2, const double* __restrict xj0,
                                  const double* __restrict xj1, const double* __restrict xj2,
                                  double* __restrict d0, double* __restrict d1, double* __restrict d2,
                                  double* __restrict fifth, double* __restrict cube, double* __restrict q)
{
    for (int b = 0; b < TILE; ++b) {
        d0[b] = xi0 - xj0[b];
        d1[b] = xi1 - xj1[b];
        d2[b] = xi2 - xj2[b];
        const double s = (d0[b] * d0[b] + d1[b] * d1[b]) + d2[b] * d2[b];
        q[b] = 1.0 / ((s * s) * std::sqrt(s));
        fifth[b] = q[b];
        cube[b] = q[b] * s;
    }
}

// Row j of the lower twin: -(x_i - x_j) for the eight i from xi, 1/r^5 given.
// Its terms are added to the sums of those eight i at once.
ORRERY_INLINE void Lower_Tile_Row(double xj0, double xj1, double xj2, double mj, const double* __restrict xi0,
                                  const double* __restrict xi1, const double* __restrict xi2,
                                  const double* __restrict q, double* __restrict d0, double* __restrict d1,
                                  double* __restrict d2, double* __restrict fifth, double* __restrict cube,
                                  double* __restrict s0, double* __restrict s1, double* __restrict s2)
{
    for (int a = 0; a < TILE; ++a) {
        d0[a] = -(xi0[a] - xj0);
        d1[a] = -(xi1[a] - xj1);
        d2[a] = -(xi2[a] - xj2);
        const double s = (d0[a] * d0[a] + d1[a] * d1[a]) + d2[a] * d2[a];
        fifth[a] = q[a];
        cube[a] = q[a] * s;
        const double w = mj * cube[a];
        s0[a] = s0[a] + w * d0[a];
        s1[a] = s1[a] + w * d1[a];
        s2[a] = s2[a] + w * d2[a];
    }
}

// 1/((s*s)*sqrt(s)) in every lane: the correctly rounded square root of
// vsqrtpd, as std::sqrt gives it.
__attribute__((always_inline, target("avx512f"))) static inline void Inverse_Fifth(const v8d& s, v8d& out)
{
    const v8d one = {1, 1, 1, 1, 1, 1, 1, 1};
    out = one / ((s * s) * v8d(_mm512_mask_sqrt_pd(s, 0xFF, s)));  // (the unmasked form trips GCC 12's -Wuninitialized)
}

// 1/r^5 of the 28 pairs of a diagonal tile, packed into 32 lanes: the 15
// pairs among its first 6 bodies fill the first two vectors, the pairs with
// bodies 7 and 8 the other two (spare lanes repeat pair 0-1), so that each
// pair costs one square root and one division where whole rows would cost
// two, and a tile of up to 6 bodies needs only two vectors.
// `packed_lane[a][b]` is the lane of pair (min(a, b), max(a, b)).
constexpr int packed_lane[TILE][TILE] = {
    {0, 0, 1, 2, 3, 4, 16, 24},      {0, 0, 5, 6, 7, 8, 17, 25},    {1, 5, 0, 9, 10, 11, 18, 26},
    {2, 6, 9, 0, 12, 13, 19, 27},    {3, 7, 10, 12, 0, 14, 20, 28}, {4, 8, 11, 13, 14, 0, 21, 29},
    {16, 17, 18, 19, 20, 21, 0, 22}, {24, 25, 26, 27, 28, 29, 22, 0},
};
constexpr int Low_Lane(int a, int b)
{
    return a == b ? 15 : packed_lane[a][b] < 16 ? packed_lane[a][b] : 0;  // 15: the diagonal's 1.0
}
constexpr int High_Lane(int a, int b) { return packed_lane[a][b] >= 16 ? packed_lane[a][b] - 16 : 0; }
constexpr long long From_High(int a, int b) { return a != b && packed_lane[a][b] >= 16 ? -1 : 0; }

// Where the rows of a tile go in the pair tables: the tile's first element
// in each table, and the distance between rows (the same for every table,
// all being (N + 1) x (N + 1) matrices from one allocator). Kept in
// registers, so that storing a row does not make the compiler fetch the
// row pointers again, as it must after a store through a may_alias vector.
struct Tile_Rows {
    double* delta[3];
    double* fifth;
    double* cube;
    ptrdiff_t stride;
};

static inline Tile_Rows Tile_At(int i0, int j0)
{
    const ptrdiff_t stride = Row_Stride(Pair_Inv_Cube);
    return Tile_Rows{{Pair_Delta[0][i0] + j0, Pair_Delta[1][i0] + j0, Pair_Delta[2][i0] + j0},
                     Pair_Inv_Fifth[i0] + j0, Pair_Inv_Cube[i0] + j0, stride};
}

#define ORRERY_WIDE_INLINE __attribute__((always_inline, target(ORRERY_AVX512))) static inline

// The lane that holds the diagonal's 1.0 in the packed fifths and cubes: a
// spare lane of the second vector.
enum { DIAGONAL_LANE = 15 };

// The packed 1/r^5 and 1/r^3 of a diagonal tile's pairs: cube = fifth * s
// with s the pair's squared distance, which both orders of the pair share
// (the squares of a difference and of its negation are the same), as the
// tables define it. Lane DIAGONAL_LANE holds 1.0 in both.
ORRERY_WIDE_INLINE void Packed_Fifths(int bodies, const v8d x[3], v8d q[4], v8d cube[4])
{
    v8d d[4][3];
    const int vectors = bodies <= 6 ? 2 : 4;
    for (int c = 0; c < 3; ++c) {
        d[0][c] = __builtin_shufflevector(x[c], x[c], 0, 0, 0, 0, 0, 1, 1, 1) -
                  __builtin_shufflevector(x[c], x[c], 1, 2, 3, 4, 5, 2, 3, 4);
        d[1][c] = __builtin_shufflevector(x[c], x[c], 1, 2, 2, 2, 3, 3, 4, 0) -
                  __builtin_shufflevector(x[c], x[c], 5, 3, 4, 5, 4, 5, 5, 1);
        d[2][c] = __builtin_shufflevector(x[c], x[c], 0, 1, 2, 3, 4, 5, 6, 0) -
                  __builtin_shufflevector(x[c], x[c], 6, 6, 6, 6, 6, 6, 7, 1);
        d[3][c] = __builtin_shufflevector(x[c], x[c], 0, 1, 2, 3, 4, 5, 0, 0) -
                  __builtin_shufflevector(x[c], x[c], 7, 7, 7, 7, 7, 7, 1, 1);
    }
    const v8d none = {0, 0, 0, 0, 0, 0, 0, 0};  // lanes only padding bodies would read
    for (int v = 0; v < 4; ++v) {
        if (v < vectors) {
            const v8d sq = (d[v][0] * d[v][0] + d[v][1] * d[v][1]) + d[v][2] * d[v][2];
            Inverse_Fifth(sq, q[v]);
            cube[v] = q[v] * sq;
        } else {
            q[v] = cube[v] = none;
        }
    }
    const v8d one = {1, 1, 1, 1, 1, 1, 1, 1};
    q[1] = _mm512_mask_mov_pd(q[1], 1 << (DIAGONAL_LANE - TILE), one);
    cube[1] = _mm512_mask_mov_pd(cube[1], 1 << (DIAGONAL_LANE - TILE), one);
}

// Row a of the diagonal tile of bodies i0..i0+7: the coordinate differences
// in the form the tables define (x_i - x_j after lane a, the negated
// -(x_j - x_i) before it, 0 in lane a), 1/r^5 and 1/r^3 gathered from the
// packed pairs (1.0 in lane a). The row is written to the tables and added
// to the sums of the tile's bodies at once, in ascending a. `xi` holds the
// tile's coordinates, body i0 + a at xi[c][a * stride], for broadcasts
// straight from memory.
template <int a>
ORRERY_WIDE_INLINE void Diagonal_Row(int rows, int i0, const Tile_Rows& tile, const v8d x[3],
                                     const double* const xi[3], int stride, const v8d q[4],
                                     const v8d cube_packed[4], const double* m, v8d acc[3])
{
    if (a >= rows) return;
    constexpr __mmask8 before = static_cast<__mmask8>((1u << a) - 1);  // lanes b < a: the lower form
    constexpr __mmask8 off_diagonal = static_cast<__mmask8>(~(1u << a));
    constexpr __mmask8 from_high = static_cast<__mmask8>(
        (From_High(a, 0) & 1) | (From_High(a, 1) & 2) | (From_High(a, 2) & 4) | (From_High(a, 3) & 8) |
        (From_High(a, 4) & 16) | (From_High(a, 5) & 32) | (From_High(a, 6) & 64) | (From_High(a, 7) & 128));
    const v8d negate_before = {0 < a ? -0.0 : 0.0, 1 < a ? -0.0 : 0.0, 2 < a ? -0.0 : 0.0, 3 < a ? -0.0 : 0.0,
                               4 < a ? -0.0 : 0.0, 5 < a ? -0.0 : 0.0, 6 < a ? -0.0 : 0.0, 7 < a ? -0.0 : 0.0};
    v8d d[3];
    for (int c = 0; c < 3; ++c) {
        const v8d here = _mm512_set1_pd(xi[c][a * stride]);
        const v8d up = here - x[c];
        const v8d both = _mm512_mask_sub_pd(up, before, x[c], here);          // x_j - x_i before lane a
        d[c] = _mm512_maskz_xor_pd(off_diagonal, both, negate_before);        // negated there, 0 at lane a
    }
    const v8d fifth = _mm512_mask_mov_pd(
        __builtin_shufflevector(q[0], q[1], Low_Lane(a, 0), Low_Lane(a, 1), Low_Lane(a, 2), Low_Lane(a, 3),
                                Low_Lane(a, 4), Low_Lane(a, 5), Low_Lane(a, 6), Low_Lane(a, 7)),
        from_high,
        __builtin_shufflevector(q[2], q[3], High_Lane(a, 0), High_Lane(a, 1), High_Lane(a, 2), High_Lane(a, 3),
                                High_Lane(a, 4), High_Lane(a, 5), High_Lane(a, 6), High_Lane(a, 7)));
    const v8d cube = _mm512_mask_mov_pd(
        __builtin_shufflevector(cube_packed[0], cube_packed[1], Low_Lane(a, 0), Low_Lane(a, 1), Low_Lane(a, 2),
                                Low_Lane(a, 3), Low_Lane(a, 4), Low_Lane(a, 5), Low_Lane(a, 6), Low_Lane(a, 7)),
        from_high,
        __builtin_shufflevector(cube_packed[2], cube_packed[3], High_Lane(a, 0), High_Lane(a, 1), High_Lane(a, 2),
                                High_Lane(a, 3), High_Lane(a, 4), High_Lane(a, 5), High_Lane(a, 6),
                                High_Lane(a, 7)));
    const ptrdiff_t row = a * tile.stride;
    Store_Lanes(tile.delta[0] + row, d[0]);
    Store_Lanes(tile.delta[1] + row, d[1]);
    Store_Lanes(tile.delta[2] + row, d[2]);
    Store_Lanes(tile.fifth + row, fifth);
    Store_Lanes(tile.cube + row, cube);
    const v8d w = _mm512_set1_pd(m[i0 + a]) * cube;
    for (int c = 0; c < 3; ++c) acc[c] = acc[c] + w * d[c];
}

template <int... A>
ORRERY_WIDE_INLINE void Diagonal_Rows(int rows, int i0, const Tile_Rows& tile, const v8d x[3],
                                      const double* const xi[3], int stride, const v8d q[4], const v8d cube[4],
                                      const double* m, v8d acc[3], std::integer_sequence<int, A...>)
{
    (Diagonal_Row<A>(rows, i0, tile, x, xi, stride, q, cube, m, acc), ...);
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
    p.a[0] = 0;
    p.b[0] = 1;
    for (int l : {15, 23, 30, 31}) p.a[l] = 0, p.b[l] = 1;
    return p;
}
constexpr Lane_Pairs lane_pairs = Make_Lane_Pairs();

// Row a of a diagonal tile for machines without 512-bit vectors: the same
// values as Diagonal_Row, in plain arrays, the lanes' forms fixed by `a`.
template <int a>
ORRERY_INLINE void Narrow_Row(int rows, int i0, const double (*xs)[TILE], const double* q, const double* m,
                              double (*sums)[TILE])
{
    if (a >= rows) return;
    const int i = i0 + a;
    double d[3][TILE], fifth[TILE], cube[TILE];
    for (int b = 0; b < TILE; ++b) {
        for (int c = 0; c < 3; ++c)
            d[c][b] = b == a ? 0.0 : b > a ? xs[c][a] - xs[c][b] : -(xs[c][b] - xs[c][a]);
        const double s = (d[0][b] * d[0][b] + d[1][b] * d[1][b]) + d[2][b] * d[2][b];
        fifth[b] = b == a ? 1.0 : q[packed_lane[a][b]];
        cube[b] = b == a ? 1.0 : fifth[b] * s;
    }
    std::memcpy(Pair_Delta[0][i] + i0, d[0], sizeof d[0]);
    std::memcpy(Pair_Delta[1][i] + i0, d[1], sizeof d[1]);
    std::memcpy(Pair_Delta[2][i] + i0, d[2], sizeof d[2]);
    std::memcpy(Pair_Inv_Fifth[i] + i0, fifth, sizeof fifth);
    std::memcpy(Pair_Inv_Cube[i] + i0, cube, sizeof cube);
    for (int b = 0; b < TILE; ++b) {
        const double w = m[i] * cube[b];
        for (int c = 0; c < 3; ++c) sums[c][b] = sums[c][b] + w * d[c][b];
    }
}

template <int... A>
ORRERY_INLINE void Narrow_Rows(int rows, int i0, const double (*xs)[TILE], const double* q, const double* m,
                               double (*sums)[TILE], std::integer_sequence<int, A...>)
{
    (Narrow_Row<A>(rows, i0, xs, q, m, sums), ...);
}

// The diagonal tile for machines without 512-bit vectors. There GCC keeps
// 8-lane vector values on the stack and moves them in 16-byte pieces, which
// stalls every wider load after them, so this path holds the packed pairs and
// the rows in plain arrays, in loops the compiler vectorises. x and acc point
// at body i0 of the coordinates and of the sums.
ORRERY_INLINE void Diagonal_Block_Narrow(int rows, int i0, const double* const x[3], const double* m,
                                         double* const acc[3])
{
    double xs[3][TILE], sums[3][TILE];
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < TILE; ++b) {
            xs[c][b] = x[c][b];
            sums[c][b] = acc[c][b];
        }
    const int lanes = rows <= 6 ? 2 * TILE : 4 * TILE;
    double sq[4 * TILE], q[4 * TILE];
    for (int l = 0; l < lanes; ++l) {
        const int a = lane_pairs.a[l], b = lane_pairs.b[l];
        const double d0 = xs[0][a] - xs[0][b], d1 = xs[1][a] - xs[1][b], d2 = xs[2][a] - xs[2][b];
        sq[l] = (d0 * d0 + d1 * d1) + d2 * d2;
    }
    for (int l = 0; l < lanes; ++l) q[l] = 1.0 / ((sq[l] * sq[l]) * std::sqrt(sq[l]));
    Narrow_Rows(rows, i0, xs, q, m, sums, std::make_integer_sequence<int, TILE>());
    for (int c = 0; c < 3; ++c)
        for (int b = 0; b < TILE; ++b) acc[c][b] = sums[c][b];
}

// The diagonal tile of bodies i0..i0+7, of which the first `rows` are bodies.
ORRERY_WIDE_INLINE void Diagonal_Block(int rows, int i0, const v8d x[3], const double* const xi[3], int stride,
                                       const double* m, v8d acc[3])
{
    v8d q[4], cube[4];
    Packed_Fifths(rows, x, q, cube);
    const Tile_Rows tile = Tile_At(i0, i0);
    Diagonal_Rows(rows, i0, tile, x, xi, stride, q, cube, m, acc, std::make_integer_sequence<int, TILE>());
}

// The first `count` (0..8) lanes, as a mask for the masked moves that touch
// nothing past the values they are given.
ORRERY_WIDE_INLINE __mmask8 First_Lanes(int count)
{
    return static_cast<__mmask8>(count >= 8 ? 0xFF : count <= 0 ? 0 : (1u << count) - 1);
}

// The interleaved x y z of bodies 1..N (N <= 8) as one vector per axis,
// lanes past N zero. Only the 3N values of the state are read.
ORRERY_WIDE_INLINE void Load_Positions(const double* xyz, int N, v8d x[3], v8d raw[3])
{
    const v8d a = _mm512_maskz_loadu_pd(First_Lanes(3 * N), xyz);
    const v8d b = _mm512_maskz_loadu_pd(First_Lanes(3 * N - 8), xyz + 8);
    const v8d c = _mm512_maskz_loadu_pd(First_Lanes(3 * N - 16), xyz + 16);
    raw[0] = a;
    raw[1] = b;
    raw[2] = c;
    x[0] = __builtin_shufflevector(__builtin_shufflevector(a, b, 0, 3, 6, 9, 12, 15, 0, 0), c, 0, 1, 2, 3, 4, 5, 10, 13);
    x[1] = __builtin_shufflevector(__builtin_shufflevector(a, b, 1, 4, 7, 10, 13, 0, 0, 0), c, 0, 1, 2, 3, 4, 8, 11, 14);
    x[2] = __builtin_shufflevector(__builtin_shufflevector(a, b, 2, 5, 8, 11, 14, 0, 0, 0), c, 0, 1, 2, 3, 4, 9, 12, 15);
}

// The other way: one vector per axis into interleaved x y z of bodies 1..N;
// nothing past them is written.
ORRERY_WIDE_INLINE void Store_Interleaved(double* xyz, int N, const v8d v[3])
{
    const v8d a = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 0, 8, 0, 1, 9, 0, 2, 10), v[2],
                                          0, 1, 8, 3, 4, 9, 6, 7);
    const v8d b = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 0, 3, 11, 0, 4, 12, 0, 5), v[2],
                                          10, 1, 2, 11, 4, 5, 12, 7);
    const v8d c = __builtin_shufflevector(__builtin_shufflevector(v[0], v[1], 13, 0, 6, 14, 0, 7, 15, 0), v[2],
                                          0, 13, 2, 3, 14, 5, 6, 15);
    _mm512_mask_storeu_pd(xyz, First_Lanes(3 * N), a);
    _mm512_mask_storeu_pd(xyz + 8, First_Lanes(3 * N - 8), b);
    _mm512_mask_storeu_pd(xyz + 16, First_Lanes(3 * N - 16), c);
}

// Lanes k..k+7 of the 16 lanes `low` then `high`: valignq. (Its unmasked
// intrinsic trips GCC 12's -Wmaybe-uninitialized; the full mask is the same.)
template <int k>
ORRERY_WIDE_INLINE v8d Lanes_From(const v8d& high, const v8d& low)
{
    const __m512i h = __m512i(high), l = __m512i(low);
    return v8d(_mm512_mask_alignr_epi64(l, 0xFF, h, l, k));
}

// Up to 8 bodies, everything in registers; compiled for each N, so that
// every mask and every row count is a constant.
template <int N>
ORRERY_WIDE_INLINE void Small_Kernel(const double* __restrict state, double* __restrict out)
{
    const double* m = Mass;
    v8d x[3], raw[3], t[3], acc[3];
    Load_Positions(state + 1, N, x, raw);
    // The barycentre sums x, y, z side by side in lanes 0..2, each taking
    // its terms m_j * x_j in the defined order j = 1..N: the products in
    // the state's own interleaved order, body j's three at lane offset 3j
    // of the 24, brought to lanes 0..2 by one lane rotation each.
    v8d mass;
    Load_Lanes(mass, m + 1);  // zero past N
    const v8d product[3] = {raw[0] * __builtin_shufflevector(mass, mass, 0, 0, 0, 1, 1, 1, 2, 2),
                            raw[1] * __builtin_shufflevector(mass, mass, 2, 3, 3, 3, 4, 4, 4, 5),
                            raw[2] * __builtin_shufflevector(mass, mass, 5, 5, 6, 6, 6, 7, 7, 7)};
    const v8d zero = {0, 0, 0, 0, 0, 0, 0, 0};
    v8d sum = zero + product[0];
    if (N > 1) sum = sum + Lanes_From<3>(product[1], product[0]);
    if (N > 2) sum = sum + Lanes_From<6>(product[1], product[0]);
    if (N > 3) sum = sum + Lanes_From<1>(product[2], product[1]);
    if (N > 4) sum = sum + Lanes_From<4>(product[2], product[1]);
    if (N > 5) sum = sum + Lanes_From<7>(product[2], product[1]);
    if (N > 6) sum = sum + Lanes_From<2>(product[2], product[2]);
    if (N > 7) sum = sum + Lanes_From<5>(product[2], product[2]);
    v8d m0_lanes;
    Broadcast(m[0], m0_lanes);
    const v8d p = (-sum) / m0_lanes;  // lanes 0, 1, 2: where the barycentre puts the central body
    t[0] = __builtin_shufflevector(p, p, 0, 0, 0, 0, 0, 0, 0, 0) - x[0];
    t[1] = __builtin_shufflevector(p, p, 1, 1, 1, 1, 1, 1, 1, 1) - x[1];
    t[2] = __builtin_shufflevector(p, p, 2, 2, 2, 2, 2, 2, 2, 2) - x[2];
    const v8d s = (t[0] * t[0] + t[1] * t[1]) + t[2] * t[2];
    v8d fifth;
    Inverse_Fifth(s, fifth);
    const v8d cube = fifth * s;
    Store_Lanes(Central_Inv_Fifth + 1, fifth);
    Store_Lanes(Central_Inv_Cube + 1, cube);
    v8d m0;
    Broadcast(m[0], m0);
    for (int c = 0; c < 3; ++c) acc[c] = (m0 * cube) * t[c];

    const double* const xi[3] = {state + 1, state + 2, state + 3};
    Diagonal_Block(N, 1, x, xi, 3, m, acc);

    out[0] = 0.0;
    Store_Interleaved(To_Central + 1, N, t);
    Store_Interleaved(out + 1, N, acc);
    const v8d zeros[3] = {zero, zero, zero};
    Store_Interleaved(out + 3 * N + 1, N, zeros);  // the velocity half
}

// The 8 x 8 transpose of a tile held in eight vectors: three rounds of
// pairwise lane exchanges, 24 shuffles.
ORRERY_WIDE_INLINE void Transpose_In_Registers(const v8d r[TILE], v8d out[TILE])
{
    v8d t[TILE], u[TILE];
    for (int k = 0; k < TILE; k += 2) {
        t[k] = __builtin_shufflevector(r[k], r[k + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        t[k + 1] = __builtin_shufflevector(r[k], r[k + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int k = 0; k < TILE; k += 4) {
        u[k] = __builtin_shufflevector(t[k], t[k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 2] = __builtin_shufflevector(t[k], t[k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        u[k + 1] = __builtin_shufflevector(t[k + 1], t[k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
        u[k + 3] = __builtin_shufflevector(t[k + 1], t[k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
    }
    for (int k = 0; k < 4; ++k) {
        out[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// A row of an upper tile: body i = i0 + a against the bodies j0..j0+7 of
// the tile, its terms added to their sums at once, in ascending i. Its
// 1/r^5 is kept in `fifth` for the lower twin.
struct Upper_Tile {
    Tile_Rows rows;
    int j0;
    v8d xj[3], acc_j[3];
};

ORRERY_WIDE_INLINE void Start_Upper_Tile(Upper_Tile& tile, int i0, int j0, double* const xs[3],
                                         double* const sums[3])
{
    tile.rows = Tile_At(i0, j0);
    tile.j0 = j0;
    for (int c = 0; c < 3; ++c) {
        Load_Lanes(tile.xj[c], xs[c] + j0);
        Load_Lanes(tile.acc_j[c], sums[c] + j0);
    }
}

ORRERY_WIDE_INLINE void Upper_Row(Upper_Tile& tile, int a, const double* const xi[3], const double* mi,
                                  v8d& fifth)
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
    for (int c = 0; c < 3; ++c) tile.acc_j[c] = tile.acc_j[c] + w * d[c];
}

ORRERY_WIDE_INLINE void Finish_Upper_Tile(const Upper_Tile& tile, double* const sums[3])
{
    for (int c = 0; c < 3; ++c) Store_Lanes(sums[c] + tile.j0, tile.acc_j[c]);
}

// Row j = j0 + b of a lower twin: body j against the block's bodies i, the
// differences as the negations the tables define, 1/r^5 from the transposed
// upper tile; the next term of the sums of the block's bodies.
ORRERY_WIDE_INLINE void Lower_Row(const Tile_Rows& lower, int b, const v8d xi[3], double* const xs[3], int j,
                                  const double* m, const v8d& fifth, v8d acc_i[3])
{
    v8d d[3];
    for (int c = 0; c < 3; ++c) d[c] = -(xi[c] - _mm512_set1_pd(xs[c][j]));
    const v8d s = (d[0] * d[0] + d[1] * d[1]) + d[2] * d[2];
    const v8d cube = fifth * s;
    const ptrdiff_t row = b * lower.stride;
    for (int c = 0; c < 3; ++c) Store_Lanes(lower.delta[c] + row, d[c]);
    Store_Lanes(lower.fifth + row, fifth);
    Store_Lanes(lower.cube + row, cube);
    const v8d w = _mm512_set1_pd(m[j]) * cube;
    for (int c = 0; c < 3; ++c) acc_i[c] = acc_i[c] + w * d[c];
}

// More than 8 bodies on the 512-bit path. The same tiles and the same order
// of terms as the general evaluation below, arranged for registers: each
// upper tile's rows are added to the sums of its bodies j as they are made
// (no reading back), the sums of the block's own bodies i stay in registers
// through all its lower twins, and the rows of the tables are reached from
// one base per table and the row stride.
ORRERY_WIDE_INLINE void Wide_Kernel(const double* __restrict state, double* __restrict out)
{
    const int N = Bodies;
    double* x0 = work_position[0];
    double* x1 = work_position[1];
    double* x2 = work_position[2];
    double* t0 = work_to_central[0];
    double* t1 = work_to_central[1];
    double* t2 = work_to_central[2];
    double* a0 = work_acceleration[0];
    double* a1 = work_acceleration[1];
    double* a2 = work_acceleration[2];
    const double* m = Mass;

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
    Central_Terms(N, p0, p1, p2, m[0], x0, x1, x2, t0, t1, t2, Central_Inv_Fifth, Central_Inv_Cube, a0, a1, a2);

    double* const xs[3] = {x0, x1, x2};
    double* const sums[3] = {a0, a1, a2};
    for (int i0 = 1; i0 <= N; i0 += TILE) {
        const int rows = N - i0 + 1 < TILE ? N - i0 + 1 : TILE;
        v8d xi[3], acc_i[3];
        for (int c = 0; c < 3; ++c) {
            Load_Lanes(xi[c], xs[c] + i0);
            Load_Lanes(acc_i[c], sums[c] + i0);
        }
        const double* const xi_scalar[3] = {x0 + i0, x1 + i0, x2 + i0};
        Diagonal_Block(rows, i0, xi, xi_scalar, 1, m, acc_i);
        for (int j0 = i0 + TILE; j0 <= N; j0 += TILE) {
            Upper_Tile upper{};
            Start_Upper_Tile(upper, i0, j0, xs, sums);
            v8d q[TILE];
            for (int a = 0; a < TILE; ++a) Upper_Row(upper, a, xi_scalar, m + i0, q[a]);
            Finish_Upper_Tile(upper, sums);
            v8d qt[TILE];
            Transpose_In_Registers(q, qt);
            const Tile_Rows lower = Tile_At(j0, i0);
            const int columns = N - j0 + 1 < TILE ? N - j0 + 1 : TILE;
            for (int b = 0; b < columns; ++b) Lower_Row(lower, b, xi, xs, j0 + b, m, qt[b], acc_i);
        }
        for (int c = 0; c < 3; ++c) Store_Lanes(sums[c] + i0, acc_i[c]);
    }

    double* tc = To_Central;
    out[0] = 0.0;
    for (int j = 1; j <= N; ++j) {
        tc[3 * j - 2] = t0[j];
        tc[3 * j - 1] = t1[j];
        tc[3 * j] = t2[j];
        out[3 * j - 2] = a0[j];
        out[3 * j - 1] = a1[j];
        out[3 * j] = a2[j];
    }
    for (int k = 3 * N + 1; k < state_length; ++k) out[k] = 0.0;
}

ORRERY_INLINE void Accelerations_Kernel(const double* __restrict state, double* __restrict out)
{
    const int N = Bodies;
    double* x0 = work_position[0];
    double* x1 = work_position[1];
    double* x2 = work_position[2];
    double* t0 = work_to_central[0];
    double* t1 = work_to_central[1];
    double* t2 = work_to_central[2];
    double* a0 = work_acceleration[0];
    double* a1 = work_acceleration[1];
    double* a2 = work_acceleration[2];
    const double* m = Mass;

    for (int j = 1; j <= N; ++j) {
        x0[j] = state[3 * j - 2];
        x1[j] = state[3 * j - 1];
        x2[j] = state[3 * j];
    }
    // Central body by the barycentre condition: three sums in one pass.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0;
    for (int j = 1; j <= N; ++j) {
        s0 = s0 + m[j] * x0[j];
        s1 = s1 + m[j] * x1[j];
        s2 = s2 + m[j] * x2[j];
    }
    const double p0 = (-s0) / m[0], p1 = (-s1) / m[0], p2 = (-s2) / m[0];
    Central_Terms(N, p0, p1, p2, m[0], x0, x1, x2, t0, t1, t2, Central_Inv_Fifth, Central_Inv_Cube, a0, a1, a2);

    // Block by block of rows. The sum of body j takes its terms in ascending
    // i, as defined: from the blocks before j's (their upper tiles, added by
    // tile while the rows are in cache), from j's own block (the diagonal),
    // then from the blocks after it (the lower twins of j's block's tiles,
    // added row by row as they are made). Tiles may reach past body N into
    // the padding of the tables, which holds nothing that is read.
    double q[TILE][TILE], qt[TILE][TILE];
    for (int i0 = 1; i0 <= N; i0 += TILE) {
        const int rows = N - i0 + 1 < TILE ? N - i0 + 1 : TILE;
        {
            const double* const x[3] = {x0 + i0, x1 + i0, x2 + i0};
            double* const acc[3] = {a0 + i0, a1 + i0, a2 + i0};
            Diagonal_Block_Narrow(rows, i0, x, m, acc);
        }
        for (int j0 = i0 + TILE; j0 <= N; j0 += TILE) {
            for (int a = 0; a < TILE; ++a) {
                const int i = i0 + a;
                Upper_Tile_Row(x0[i], x1[i], x2[i], x0 + j0, x1 + j0, x2 + j0, Pair_Delta[0][i] + j0,
                               Pair_Delta[1][i] + j0, Pair_Delta[2][i] + j0, Pair_Inv_Fifth[i] + j0,
                               Pair_Inv_Cube[i] + j0, q[a]);
            }
            // This tile's terms in the sums of its bodies j: the rows are still
            // in cache, and no other block adds to these j in between.
            if (i0 + TILE - 1 <= N)
                Mutual_Block(j0, j0 + TILE - 1, m + i0, Pair_Inv_Cube + i0, Pair_Delta[0] + i0, Pair_Delta[1] + i0,
                             Pair_Delta[2] + i0, a0, a1, a2);
            Transpose_Tile(q, qt);
            // The twin's rows j in ascending order: after the diagonal and the
            // tiles before, each is the next term of the sums of i0..i0+7.
            const int columns = N - j0 + 1 < TILE ? N - j0 + 1 : TILE;
            for (int b = 0; b < columns; ++b) {
                const int j = j0 + b;
                Lower_Tile_Row(x0[j], x1[j], x2[j], m[j], x0 + i0, x1 + i0, x2 + i0, qt[b], Pair_Delta[0][j] + i0,
                               Pair_Delta[1][j] + i0, Pair_Delta[2][j] + i0, Pair_Inv_Fifth[j] + i0,
                               Pair_Inv_Cube[j] + i0, a0 + i0, a1 + i0, a2 + i0);
            }
        }
    }

    double* tc = To_Central;
    out[0] = 0.0;
    for (int j = 1; j <= N; ++j) {
        tc[3 * j - 2] = t0[j];
        tc[3 * j - 1] = t1[j];
        tc[3 * j] = t2[j];
        out[3 * j - 2] = a0[j];
        out[3 * j - 1] = a1[j];
        out[3 * j] = a2[j];
    }
    for (int k = 3 * N + 1; k < state_length; ++k) out[k] = 0.0;
}

void Compute_Accelerations_Portable(double, const double* state, double* out)
{
    Accelerations_Kernel(state, out);
}

__attribute__((target("avx2,tune=haswell"))) void Compute_Accelerations_AVX2(double, const double* state, double* out)
{
    Accelerations_Kernel(state, out);
}

__attribute__((target(ORRERY_AVX512))) void Compute_Accelerations_AVX512(double,
                                                                                            const double* state,
                                                                                            double* out)
{
    // Up to 8 bodies everything stays in registers; the narrow paths take
    // the general evaluation, which is then a single diagonal tile.
    switch (Bodies) {
    case 1: Small_Kernel<1>(state, out); break;
    case 2: Small_Kernel<2>(state, out); break;
    case 3: Small_Kernel<3>(state, out); break;
    case 4: Small_Kernel<4>(state, out); break;
    case 5: Small_Kernel<5>(state, out); break;
    case 6: Small_Kernel<6>(state, out); break;
    case 7: Small_Kernel<7>(state, out); break;
    case 8: Small_Kernel<8>(state, out); break;
    default: Wide_Kernel(state, out); break;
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

void Compute_Accelerations(double t, const double* state, double* out)
{
    if (Accelerations_Have_AVX512()) Compute_Accelerations_AVX512(t, state, out);
    else if (Accelerations_Have_AVX2()) Compute_Accelerations_AVX2(t, state, out);
    else Compute_Accelerations_Portable(t, state, out);
}
