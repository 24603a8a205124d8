// Stands in for the x86 vector intrinsics when the simulation is compiled to
// WebAssembly. The core's AVX2 and AVX-512 paths are chosen at run time by
// asking the processor (__builtin_cpu_supports); WebAssembly has no such
// processor, so web_target.h answers "no" for every feature and the portable
// evaluation is the one that runs. These paths must still compile: each
// intrinsic they name is written out here lane by lane, with the meaning
// Intel gives it, so that the code means what it says even though it is
// never called.
#ifndef ORRERY_WEB_IMMINTRIN_H
#define ORRERY_WEB_IMMINTRIN_H

typedef double __m512d __attribute__((vector_size(64)));
typedef double __m128d __attribute__((vector_size(16)));
typedef unsigned char __mmask8;

static inline bool Web_Lane_On(__mmask8 k, int lane) { return ((k >> lane) & 1) != 0; }

static inline __m512d _mm512_set1_pd(double v) { return __m512d{v, v, v, v, v, v, v, v}; }

static inline __m512d _mm512_mask_sqrt_pd(__m512d src, __mmask8 k, __m512d a)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) src[i] = __builtin_sqrt(a[i]);
    return src;
}

static inline __m512d _mm512_mask_mov_pd(__m512d src, __mmask8 k, __m512d a)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) src[i] = a[i];
    return src;
}

static inline __m512d _mm512_mask_add_pd(__m512d src, __mmask8 k, __m512d a, __m512d b)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) src[i] = a[i] + b[i];
    return src;
}

static inline __m512d _mm512_mask_sub_pd(__m512d src, __mmask8 k, __m512d a, __m512d b)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) src[i] = a[i] - b[i];
    return src;
}

static inline __m512d _mm512_maskz_add_pd(__mmask8 k, __m512d a, __m512d b)
{
    __m512d out = {};
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) out[i] = a[i] + b[i];
    return out;
}

static inline __m512d _mm512_maskz_xor_pd(__mmask8 k, __m512d a, __m512d b)
{
    __m512d out = {};
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) {
            const double ai = a[i], bi = b[i];
            unsigned long long x, y;
            __builtin_memcpy(&x, &ai, 8);
            __builtin_memcpy(&y, &bi, 8);
            x ^= y;
            double lane;
            __builtin_memcpy(&lane, &x, 8);
            out[i] = lane;
        }
    return out;
}

static inline __m512d _mm512_maskz_loadu_pd(__mmask8 k, const void* p)
{
    __m512d out = {};
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) {
            double lane;
            __builtin_memcpy(&lane, static_cast<const char*>(p) + 8 * i, 8);
            out[i] = lane;
        }
    return out;
}

static inline void _mm512_mask_storeu_pd(void* p, __mmask8 k, __m512d a)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) {
            const double lane = a[i];
            __builtin_memcpy(static_cast<char*>(p) + 8 * i, &lane, 8);
        }
}

static inline __m512d _mm512_mask_broadcastsd_pd(__m512d src, __mmask8 k, __m128d a)
{
    for (int i = 0; i < 8; ++i)
        if (Web_Lane_On(k, i)) src[i] = a[0];
    return src;
}

// The two lanes of a swapped or kept by the control's bits 0 and 1.
#define _mm_permute_pd(a, control) (__m128d{(a)[(control) & 1], (a)[((control) >> 1) & 1]})

#endif
