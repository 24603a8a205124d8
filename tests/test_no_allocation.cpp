// Nothing is allocated per frame: a frame advance (integrator steps and
// acceleration evaluations) makes no call to the allocator. This binary
// replaces malloc and its relatives with counting versions over glibc's own.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORRERY_COUNTING 0  // the sanitizer owns malloc
#else
#define ORRERY_COUNTING 1
#endif

#if ORRERY_COUNTING
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

static long allocations = 0;

extern "C" void* malloc(size_t n)
{
    ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t s)
{
    ++allocations;
    return __libc_calloc(n, s);
}
extern "C" void* realloc(void* p, size_t n)
{
    ++allocations;
    return __libc_realloc(p, n);
}
extern "C" void* memalign(size_t a, size_t n)
{
    ++allocations;
    return __libc_memalign(a, n);
}
extern "C" void* aligned_alloc(size_t a, size_t n)
{
    ++allocations;
    return __libc_memalign(a, n);
}
extern "C" int posix_memalign(void** out, size_t a, size_t n)
{
    ++allocations;
    *out = __libc_memalign(a, n);
    return *out ? 0 : 12;
}
extern "C" void free(void* p) { __libc_free(p); }
#endif

TEST(NoAllocation, FramesAllocateNothing)
{
#if !ORRERY_COUNTING
    GTEST_SKIP() << "malloc belongs to the sanitizer in this build";
#else
    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Read_Config(system, SOURCE_DIR "/Sun.txt", system.Element_Table).code, 0);
    ASSERT_EQ(Build_States(system), 1);
    const long before_counting = allocations;
    std::vector<double> probe(8);  // the counter works
    EXPECT_GT(allocations, before_counting);
    Advance_Frame(system);  // the first frame maps the history
    const long before = allocations;
    for (int frame = 0; frame < 200; ++frame) Advance_Frame(system);
    EXPECT_EQ(allocations, before);
    EXPECT_EQ(system.history_rows, 201);
#endif
}
