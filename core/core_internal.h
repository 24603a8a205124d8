// What the files of core/ share beyond core.h: the allocation every table
// comes from, the layout of the pair tables, and the evaluation's own work
// tables, which model.cpp builds and accelerations.cpp uses. Nothing outside
// core/ includes it.
#ifndef ORRERY_CORE_INTERNAL_H
#define ORRERY_CORE_INTERNAL_H

#include <cstddef>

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

#endif
