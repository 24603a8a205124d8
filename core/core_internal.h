// What the files of core/ share beyond core.h: the allocation every table
// comes from, the system made from an image's bytes (which the copy goes
// through), the layout of the pair tables, and the evaluation's own work
// tables, which model.cpp builds and the evaluation (tiles.h) uses; the small
// systems' steps in registers, which integrator.cpp calls; and the chaos
// indicators' share of a step, which both kinds of step make. Nothing
// outside core/ includes it.
#ifndef ORRERY_CORE_INTERNAL_H
#define ORRERY_CORE_INTERNAL_H

#include <cmath>
#include <cstddef>
#include <string>

struct System;

// A zero-filled block of `count` elements of `size` bytes, or nullptr (also
// when the test budget of core_testing.h is spent). Core_Free accepts nullptr.
void* Core_Allocate(size_t count, size_t size);
void Core_Free(void* block);

// Rows of the pair tables and per-body vectors are padded by ROW_PAD past
// the last body, and element 1 of each (the first body) starts a cache line
// of ROW_ALIGN bytes, so that tiles of 8 bodies from body 1 on are read and
// written as whole, aligned vectors.
enum { ROW_ALIGN = 64, ROW_PAD = 8 };

// The target of the code compiled for AVX-512, chosen at run time where the
// processor has it. GCC keeps to 256-bit vectors for AVX-512 unless told.
#if defined(__clang__)
#define ORRERY_AVX512 "avx512f,avx512dq"
#else
#define ORRERY_AVX512 "avx512f,avx512dq,prefer-vector-width=512"
#endif
bool Processor_Has_AVX512();

// The rows of a matrix from Allocate_Matrix lie in one block, evenly spaced:
// row r + 1 starts Row_Stride elements after row r. Matrices made with the
// same sizes have the same stride.
inline ptrdiff_t Row_Stride(double* const* matrix) { return matrix[1] - matrix[0]; }

// The system that the bytes of an image describe, as it stands, made with
// Create_System (core/image.cpp): every count checked against what the
// model allows and every read against the bytes left; nullptr with the
// reason in `error` when they are not a whole image. Read_System_Image
// takes only what a program can have written; Copy_System takes whatever
// its original is, an unloaded system too.
System* Image_To_System(const unsigned char* bytes, size_t size, std::string& error);

// Steps of 1 to 8 bodies with the model's own evaluation, the positions and
// velocities held in 512-bit registers throughout (small_steps.cpp): the
// bits of as many Integrator_Step calls, and with a variation (nullptr: none)
// those of Integrator_Step_Variational. Only where Small_Steps_Apply.
bool Small_Steps_Apply(const System& system);
void Small_Steps_AVX512(System& system, double* state, double* variation, long long steps, double h);

// ---- The chaos indicators' step ------------------------------------------------
// A variation is [tau, dq_1..dq_M, dv_1..dv_M] followed by these sums, tau
// the time since the indicators started (core/chaos.cpp explains them).
enum {
    CHAOS_LOG_LENGTH = 0,    // ln |delta|, the renormalisations counted in
    CHAOS_RESCALES = 1,      // renormalisations so far, each by 2^-300 (below 0: by 2^300)
    CHAOS_LOG_INTEGRAL = 2,  // the integral of ln |delta| over tau
    CHAOS_Y = 3,             // Y at tau
    CHAOS_Y_INTEGRAL = 4,    // the integral of Y over tau
    CHAOS_SUMS = 5
};

// The deviation is renormalised by an exact power of two, so that nothing
// but its exponent changes, once its squared length leaves 2^-600..2^600.
const double Chaos_Rescale_Above = 0x1p+600, Chaos_Rescale_Below = 0x1p-600;
const double Chaos_Rescale_Down = 0x1p-300, Chaos_Rescale_Up = 0x1p+300;
const double Chaos_Log_Rescale = 207.94415416798358;  // 300 ln 2, the log of one renormalisation

// A system's Variation, Work_Variation and tangent work space, for its model,
// zero-filled (whatever it held before is freed): 1, or 0 without a model or
// memory. For the image reader, which fills them.
int Chaos_Make_Arrays(System& system);

// The indicators' part of a step of h that has left the deviation with the
// squared length `square`, in two parts. Chaos_Rescale renormalises: it
// returns the power of two the caller multiplies the deviation by (1 when
// it stays as it is, which is whenever Chaos_Keeps_Length), counting the
// renormalisation and adjusting `square`. Chaos_Sums then moves tau, ln
// |delta| and the integrals of ln |delta| and of Y on by the step
// (trapezoids, which are exact sums by parts of Y = (2/tau) integral of
// (delta' . delta / |delta|^2) t dt, since that integrand is d ln |delta| /
// dt). Both the general step and the small steps call them, so their sums
// are the same numbers; the small steps put off the sums of steps that
// keep the length, so that the logarithm is not taken among the step's
// registers.
inline bool Chaos_Keeps_Length(double square)
{
    return !(square > Chaos_Rescale_Above) && !(square < Chaos_Rescale_Below && square > 0.0);
}

inline double Chaos_Rescale(double* sums, double& square)
{
    if (square > Chaos_Rescale_Above) {
        square = square * (Chaos_Rescale_Down * Chaos_Rescale_Down);
        sums[CHAOS_RESCALES] = sums[CHAOS_RESCALES] + 1.0;
        return Chaos_Rescale_Down;
    }
    if (square < Chaos_Rescale_Below && square > 0.0) {
        square = square * (Chaos_Rescale_Up * Chaos_Rescale_Up);
        sums[CHAOS_RESCALES] = sums[CHAOS_RESCALES] - 1.0;
        return Chaos_Rescale_Up;
    }
    return 1.0;
}

inline void Chaos_Sums(double* tau, double* sums, double square, double h)
{
    const double log_length = sums[CHAOS_RESCALES] * Chaos_Log_Rescale + 0.5 * std::log(square);
    const double t = *tau + h;
    const double half = 0.5 * h;
    sums[CHAOS_LOG_INTEGRAL] = sums[CHAOS_LOG_INTEGRAL] + half * (sums[CHAOS_LOG_LENGTH] + log_length);
    const double Y = 2.0 * (log_length - sums[CHAOS_LOG_INTEGRAL] / t);
    sums[CHAOS_Y_INTEGRAL] = sums[CHAOS_Y_INTEGRAL] + half * (sums[CHAOS_Y] + Y);
    sums[CHAOS_Y] = Y;
    sums[CHAOS_LOG_LENGTH] = log_length;
    *tau = t;
}

#endif
