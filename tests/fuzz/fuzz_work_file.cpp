// libFuzzer target: any bytes as a Work File. When the file loads, the
// initial state is built, the plausibility check looks at it and at the
// text, and a few frames are advanced, so that whatever a
// file can put into the model runs through the conversion and the integrator.
// The reader writes nothing: what it says comes back in its result, which
// must stay within its bounded buffer, whole lines.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An in-memory file, opened by path as a user's Work File would be.
    static int fd = memfd_create("work_file", 0);
    static char path[64];
    if (path[0] == '\0') std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    // A system of its own for each input, so that an input found to fail
    // fails again when it is run alone.
    const System_Ptr held(Create_System());
    if (held == nullptr) return 0;
    System& system = *held;
    const Read_Result read = Read_Config(system, path, system.Element_Table);
    // What the read says stays within its buffer, terminated, whole lines.
    const size_t said = strnlen(read.said, sizeof read.said);
    if (said == sizeof read.said || (said > 0 && read.said[said - 1] != '\n') || read.left_out < 0) __builtin_trap();
    if (read.code != 0) return 0;
    if (Build_States(system) == 0) return 0;
    // The plausibility check's second look at the text, on the same bytes.
    Plausibility_Messages(system, path);
    // Bound the work per input; the step count itself is the file's.
    if (system.steps_per_frame > 4) system.steps_per_frame = 4;
    for (int frame = 0; frame < 3; ++frame) Advance_Frame(system);
    return 0;
}
