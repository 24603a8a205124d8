// libFuzzer target: any bytes as a session file, and what a replay does with
// what it read, as far as that runs without a display: the check of its Work
// Files, the system it starts with loaded, and each display's inputs applied
// and frames advanced with the recorded steps, as an offscreen replay does
// them (the drawing alone is left out). The console's lines and the reader's
// messages are made all the same, but written to /dev/null: a long run would
// otherwise fill the disc with them.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

// The program's own streams, pointed at /dev/null while an input runs;
// libFuzzer and the sanitizers write through their own.
struct Quiet {
    FILE* out;
    FILE* err;
    Quiet()
    {
        static FILE* nothing = std::fopen("/dev/null", "w");
        out = stdout;
        err = stderr;
        if (nothing != nullptr) stdout = stderr = nothing;
    }
    ~Quiet()
    {
        stdout = out;
        stderr = err;
    }
};

// The work an input may ask for is bounded: a recorded display's steps, the
// displays replayed.
enum { MOST_STEPS = 400, MOST_DISPLAYS = 200 };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int fd = memfd_create("session", 0);
    static char path[64];
    if (path[0] == '\0') std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;

    const Quiet quiet;
    static Session session;  // kept by reference by the replay, as the program keeps it
    std::string error;
    if (Read_Session(path, session, error) != 0) return 0;
    std::string report;
    Check_Session_Files(session, true, report);

    // A fresh viewer for each input, so that one found to fail fails alone.
    Show_System(Create_System(HISTORY_ROWS));
    viewer = Viewer_Switches();
    camera = Camera();
    for (bool& flag : Key_Flags) flag = false;
    System& system = Shown_System();
    if (session.solar_system) return 0;  // the ephemeris is tested on its own; here it would cost seconds
    if (Load_Named_Work_File(system, session.work_file.c_str()) != 0 || Build_States(system) == 0) return 0;
    if (system.steps_per_frame > 4) system.steps_per_frame = 4;

    if (session.displays.size() > MOST_DISPLAYS) session.displays.resize(MOST_DISPLAYS);
    for (Session_Display& display : session.displays)
        if (display.steps > MOST_STEPS) display.steps = MOST_STEPS;
    whole_frames = true;
    Start_Replay(session, true);
    while (Replay_Running()) {
        Begin_Session_Display();
        display_steps = 0;
        Apply_Held_Keys();
        // A menu reload may load a Work File of many steps a frame.
        if (Shown_System().steps_per_frame > 4) Shown_System().steps_per_frame = 4;
        Advance_Displayed_Frames();
        Follow_Body();
        viewer.click_pending = false;  // resolving it reads the drawn picture
        End_Session_Display();
    }
    return 0;
}
