// orrery: the interactive planetary-system viewer. The command line is read
// first (a Work File to load, --help, --version), and the X display checked,
// so that a viewer that could never open its window says so at once. Then
// start-up on the console (key help, the Work File named or asked for, the
// first load) and the GLUT window, whose event loop never returns; the
// menu's "exit" ends the process.
#include <GL/freeglut.h>
#include <X11/Xlib.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scenario/scenario.h"
#include "viewer.h"

#ifndef ORRERY_VERSION
#define ORRERY_VERSION "unknown"
#endif

namespace {

void Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: orrery [START] [WORK_FILE | --solar-system DATE]\n"
                 "       orrery --render OUT --frames N [--size WxH] [--fps F] [--text] [--overwrite]\n"
                 "              [START] (WORK_FILE | --solar-system DATE)\n"
                 "       orrery --record-session FILE [START] (WORK_FILE | --solar-system DATE)\n"
                 "       orrery --replay-session FILE [--replay-anyway]\n"
                 "                                    [--render OUT [--frames N] [--size WxH] [--fps F]]\n"
                 "Shows a planetary system live in a window: a star, its planets and their trails,\n"
                 "seen from a camera you fly with the keyboard.\n"
                 "\n"
                 "  WORK_FILE   the system to load: a name (Sun), a name with .txt (Sun.txt) or a path.\n"
                 "              Without it, orrery asks for a name on the console.\n"
                 "  --solar-system DATE  the Sun and the eight planets on DATE (YYYY-MM-DD,\n"
                 "              YYYY-MM-DDTHH:MM[:SS] in UTC, or now) from JPL's DE405 ephemeris,\n"
                 "              1960 to 2060, in place of a Work File\n"
                 "  --render OUT  draw N displayed frames without a window (no X display needed)\n"
                 "              into OUT: a video ending in .mp4 (H.264), .webm (VP9) or .mkv (H.264),\n"
                 "              or a folder (an existing one, or ending in /) of SYSTEM-frame-NNNNNN.png\n"
                 "  --frames N  the displayed frames to render (one frame of the system each)\n"
                 "  --size WxH  the picture's size, even, up to 3840x2160 (default 1200x700)\n"
                 "  --fps F     a video's frames per second (default 30)\n"
                 "  --text      the system's state shown, as the t key shows it (in the window too)\n"
                 "  --overwrite  replace OUT's video, or its frames, when they exist already\n"
                 "START, how the system is first shown (a recorded session keeps it):\n"
                 "  --paused    start paused (space runs it)\n"
                 "  --orbits    start with the orbits drawn, as g draws them\n"
                 "  --sizes     start with the bodies enlarged from far away, as z does\n"
                 "  --trail-colours  start with each trail in its body's colour, as m does\n"
                 "  --from BODY [--toward BODY]  start standing on BODY (a name or number, as y\n"
                 "              chooses), looking at the star or at the other BODY (as / chooses);\n"
                 "              the trails are drawn as seen from there\n"
                 "  --view fit|above|start  the first camera: every orbit in view from the start\n"
                 "              direction (f), straight down on the orbits (u), or the usual one\n"
                 "  --rate R    the time rate at start, in days a second of wall time (30 or 30d)\n"
                 "              or years (1y), for a Work File that gives its time unit (+ and -\n"
                 "              double and halve it); with --render, days a second of the video\n"
                 "  --integrator yoshida6|adaptive  the fixed steps (the default) or the adaptive\n"
                 "              Gauss-Radau steps for close encounters, in place of the Work File's\n"
                 "              Integrator item (not with a session: its Work File chooses)\n"
                 "  --record-session FILE  run as usual and write every input, display by display,\n"
                 "              to FILE (a new file), so that the session can be replayed exactly\n"
                 "  --replay-session FILE  play a recorded session in a window, or with --render\n"
                 "              render it offscreen (every display, at the window's size); it stops\n"
                 "              first when a Work File it loaded is missing or differs\n"
                 "  --replay-anyway  replay it all the same, with the Work Files found\n"
                 "  --help      show this help and exit\n"
                 "  --version   show the version and exit\n"
                 "\n"
                 "Work Files and images are looked for in the working directory, then in the folder\n"
                 "that ORRERY_DATA names, then in the installed data folder; here in:\n  %s.\n"
                 "GLUT's X options (-display DISPLAY, -geometry, -iconic, -sync, -gldebug) are passed on.\n"
                 "The right mouse button opens the menu of built-in systems and \"exit\".\n",
                 Data_Folders_Text().c_str());
}

// GLUT's own X options and whether each takes a value.
int Glut_Option(const char* arg)
{
    if (std::strcmp(arg, "-display") == 0 || std::strcmp(arg, "-geometry") == 0) return 2;
    for (const char* flag : {"-iconic", "-direct", "-indirect", "-gldebug", "-sync"})
        if (std::strcmp(arg, flag) == 0) return 1;
    return 0;
}

struct Command_Line {
    const char* work_file = nullptr;
    const char* display = nullptr;  // -display, else $DISPLAY
    const char* solar_system = nullptr;  // the DATE of --solar-system
    double solar_system_jd = 0.0;
    bool render = false;  // --render and its options
    Render_Options options;
    const char* record_session = nullptr;  // --record-session FILE
    const char* replay_session = nullptr;  // --replay-session FILE
    bool replay_anyway = false;            // --replay-anyway: Work Files that differ do not stop it
    // How it starts, in the window and offscreen: paused, the orbits shown,
    // the camera (FRAME_NONE the start view, or f's or u's), the rate.
    bool paused = false;
    bool orbits = false;
    bool sizes = false;          // --sizes
    bool trail_colours = false;  // --trail-colours
    const char* from = nullptr;    // --from BODY
    const char* toward = nullptr;  // --toward BODY
    int view = FRAME_NONE;
    const char* rate = nullptr;  // --rate DAYS_PER_SECOND, or with "d" or "y"
    int32_t integrator = -1;     // --integrator, -1: the Work File's
};

// A whole number within [low, high] from the whole of `text`.
bool Read_Count(const char* text, long long low, long long high, long long& value)
{
    char* end = nullptr;
    errno = 0;
    const long long read = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || read < low || read > high) return false;
    value = read;
    return true;
}

// --rate's value: days a second, "30" or "30d", or years with "y" ("1y").
bool Read_Rate(const char* text, double& days)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text, &end);
    if (end == text || errno != 0 || !std::isfinite(value) || !(value > 0.0)) return false;
    if (std::strcmp(end, "") == 0 || std::strcmp(end, "d") == 0) days = value;
    else if (std::strcmp(end, "y") == 0) days = value * 365.25;
    else return false;
    return days >= 1e-6 && days <= 1e12;  // within what a session records
}

// The sizes a picture may have, for --size and for a session's window:
// "from 16 x 16 to 3840 x 2160".
const char* Size_Limits()
{
    static char text[64];
    std::snprintf(text, sizeof text, "from %d x %d to %d x %d", MIN_RENDER_SIZE, MIN_RENDER_SIZE, MAX_RENDER_WIDTH,
                  MAX_RENDER_HEIGHT);
    return text;
}

// --render's options; 0 when `arg` is none of them, else Parse's answer
// (-1: taken, go on).
int Parse_Render_Option(int argc, char** argv, int& a, Command_Line& line)
{
    const char* arg = argv[a];
    const bool valued = std::strcmp(arg, "--render") == 0 || std::strcmp(arg, "--frames") == 0 ||
                        std::strcmp(arg, "--record-session") == 0 || std::strcmp(arg, "--replay-session") == 0 ||
                        std::strcmp(arg, "--size") == 0 || std::strcmp(arg, "--fps") == 0 ||
                        std::strcmp(arg, "--view") == 0 || std::strcmp(arg, "--rate") == 0 ||
                        std::strcmp(arg, "--from") == 0 || std::strcmp(arg, "--toward") == 0;
    if (std::strcmp(arg, "--text") == 0) {
        line.options.text = true;
        return -1;
    }
    if (std::strcmp(arg, "--replay-anyway") == 0) {
        line.replay_anyway = true;
        return -1;
    }
    if (std::strcmp(arg, "--overwrite") == 0) {
        line.options.overwrite = true;
        return -1;
    }
    if (std::strcmp(arg, "--paused") == 0) {
        line.paused = true;
        return -1;
    }
    if (std::strcmp(arg, "--orbits") == 0) {
        line.orbits = true;
        return -1;
    }
    if (std::strcmp(arg, "--sizes") == 0) {
        line.sizes = true;
        return -1;
    }
    if (std::strcmp(arg, "--trail-colours") == 0) {
        line.trail_colours = true;
        return -1;
    }
    if (!valued) return 0;
    if (a + 1 >= argc) {
        std::fprintf(stderr, "orrery: %s needs a value\n", arg);
        return 3;
    }
    const char* value = argv[++a];
    long long n = 0;
    if (std::strcmp(arg, "--record-session") == 0) {
        line.record_session = value;
    } else if (std::strcmp(arg, "--from") == 0) {
        line.from = value;  // the body is found once the system is loaded
    } else if (std::strcmp(arg, "--toward") == 0) {
        line.toward = value;
    } else if (std::strcmp(arg, "--view") == 0) {
        if (std::strcmp(value, "fit") == 0) line.view = FRAME_FIT;
        else if (std::strcmp(value, "above") == 0) line.view = FRAME_ABOVE;
        else if (std::strcmp(value, "start") == 0) line.view = FRAME_NONE;
        else {
            std::fprintf(stderr, "orrery: --view %s: fit (the whole system), above (seen from above) or start\n",
                         value);
            return 3;
        }
    } else if (std::strcmp(arg, "--rate") == 0) {
        double days = 0.0;
        if (!Read_Rate(value, days)) {
            std::fprintf(stderr, "orrery: --rate %s: days a second above 0 (30, 0.5d), or years with y (1y)\n",
                         value);
            return 3;
        }
        line.rate = value;
    } else if (std::strcmp(arg, "--replay-session") == 0) {
        line.replay_session = value;
    } else if (std::strcmp(arg, "--render") == 0) {
        line.render = true;
        line.options.out = value;
        if (line.options.out.empty()) {
            std::fprintf(stderr, "orrery: --render needs a folder or a video file name\n");
            return 3;
        }
    } else if (std::strcmp(arg, "--frames") == 0) {
        if (!Read_Count(value, 1, 100000000, n)) {
            std::fprintf(stderr, "orrery: --frames %s: a whole number from 1 to 100000000\n", value);
            return 3;
        }
        line.options.frames = n;
    } else if (std::strcmp(arg, "--fps") == 0) {
        if (!Read_Count(value, 1, 240, n)) {
            std::fprintf(stderr, "orrery: --fps %s: a whole number from 1 to 240\n", value);
            return 3;
        }
        line.options.fps = static_cast<int>(n);
    } else {
        const char* x = std::strchr(value, 'x');
        long long w = 0, h = 0;
        const std::string width(value, x != nullptr ? static_cast<size_t>(x - value) : 0);
        if (x == nullptr || !Read_Count(width.c_str(), MIN_RENDER_SIZE, MAX_RENDER_WIDTH, w) ||
            !Read_Count(x + 1, MIN_RENDER_SIZE, MAX_RENDER_HEIGHT, h) || w % 2 != 0 || h % 2 != 0) {
            std::fprintf(stderr, "orrery: --size %s: WIDTHxHEIGHT, even numbers %s\n", value, Size_Limits());
            return 3;
        }
        line.options.size_given = true;
        line.options.width = static_cast<int>(w);
        line.options.height = static_cast<int>(h);
    }
    return -1;
}

// 0 to go on; otherwise 1 + the exit status.
int Parse(int argc, char** argv, Command_Line& line)
{
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            Usage(stdout);
            return Close_Standard_Output("orrery") ? 1 : 4;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("orrery %s\n", ORRERY_VERSION);
            return Close_Standard_Output("orrery") ? 1 : 4;
        }
        if (std::strcmp(arg, "--solar-system") == 0) {
            if (a + 1 >= argc) {
                std::fprintf(stderr, "orrery: --solar-system needs a DATE\n");
                return 3;
            }
            const int read = Parse_Date(argv[a + 1], &line.solar_system_jd);
            if (read == DATE_NOT_A_DATE) {  // before 1960: refused as outside the ephemeris
                std::fprintf(stderr, "orrery: --solar-system %s: %s\n", argv[a + 1], Date_Error_Text(read));
                return 3;
            }
            line.solar_system = argv[++a];
            continue;
        }
        if (std::strcmp(arg, "--integrator") == 0) {
            line.integrator = Integrator_Of_Name(a + 1 < argc ? argv[a + 1] : nullptr);
            if (line.integrator < 0) {
                std::fprintf(stderr, "orrery: --integrator is yoshida6 or adaptive\n");
                return 3;
            }
            ++a;
            continue;
        }
        const int render = Parse_Render_Option(argc, argv, a, line);
        if (render > 0) return render;
        if (render < 0) continue;
        const int glut = Glut_Option(arg);
        if (glut == 2) {
            if (a + 1 >= argc) {
                std::fprintf(stderr, "orrery: %s needs a value\n", arg);
                return 3;
            }
            if (std::strcmp(arg, "-display") == 0) line.display = argv[a + 1];
            ++a;
        } else if (glut == 1) {
            continue;
        } else if (arg[0] == '-' && arg[1] != '\0') {
            std::fprintf(stderr, "orrery: unknown option %s\n", arg);
            Usage(stderr);
            return 3;
        } else if (line.work_file == nullptr) {
            line.work_file = arg;
        } else {
            std::fprintf(stderr, "orrery: one Work File at a time (%s, then %s)\n", line.work_file, arg);
            return 3;
        }
    }
    if (line.solar_system != nullptr && line.work_file != nullptr) {
        std::fprintf(stderr, "orrery: --solar-system takes the place of the Work File (%s)\n", line.work_file);
        return 3;
    }
    // --text starts the window with the text shown, as t.
    const bool render_options = line.options.frames != 0 || line.options.fps != 30 || line.options.width != 1200 ||
                                line.options.height != 700;
    if (render_options && !line.render) {
        std::fprintf(stderr, "orrery: --frames, --size and --fps go with --render OUT\n");
        return 3;
    }
    if (line.toward != nullptr && line.from == nullptr) {
        std::fprintf(stderr, "orrery: --toward BODY goes with --from BODY (the body stood on)\n");
        return 3;
    }
    if (line.replay_anyway && line.replay_session == nullptr) {
        std::fprintf(stderr, "orrery: --replay-anyway goes with --replay-session FILE\n");
        return 3;
    }
    if (line.options.overwrite && !line.render) {
        std::fprintf(stderr, "orrery: --overwrite goes with --render OUT\n");
        return 3;
    }
    if (line.replay_session != nullptr && (line.paused || line.orbits || line.view != FRAME_NONE || line.rate ||
                                           line.sizes || line.trail_colours || line.from != nullptr)) {
        std::fprintf(stderr, "orrery: --paused, --orbits, --view, --rate, --sizes, --trail-colours and --from do "
                             "not go with a replay: the session decides how it starts\n");
        return 3;
    }
    if (line.integrator >= 0 && (line.replay_session != nullptr || line.record_session != nullptr)) {
        std::fprintf(stderr, "orrery: --integrator does not go with a session: its Work File's Integrator item "
                             "chooses (a replay makes the same steps)\n");
        return 3;
    }
    if (line.replay_session != nullptr) {
        if (line.work_file != nullptr || line.solar_system != nullptr || line.record_session != nullptr ||
            line.options.text) {
            std::fprintf(stderr, "orrery: --replay-session takes its Work File and its keys from the session\n");
            return 3;
        }
        return 0;
    }
    if (line.record_session != nullptr &&
        (line.render || (line.work_file == nullptr && line.solar_system == nullptr))) {
        std::fprintf(stderr,
                     "orrery: --record-session FILE needs a WORK_FILE (or --solar-system DATE), not --render\n");
        return 3;
    }
    if (line.render && line.options.frames == 0) {
        std::fprintf(stderr, "orrery: --render needs --frames N\n");
        return 3;
    }
    if (line.render && line.work_file == nullptr && line.solar_system == nullptr) {
        std::fprintf(stderr, "orrery: --render needs a WORK_FILE (or --solar-system DATE)\n");
        return 3;
    }
    return 0;
}

// The window needs an X display; without one GLUT would abort after the
// prompt, with a message of its own. The connection is kept open until
// GLUT has its own (Release_Display_Check): were it closed first, a server
// with no other client (a fresh Xvfb, as xvfb-run starts it) would reset in
// between and might refuse GLUT's.
Display* display_check = nullptr;

bool Display_Reachable(const char* display)
{
    const char* name = display != nullptr ? display : std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0') {
        std::fprintf(stderr,
                     "orrery: no X display: DISPLAY is not set. The viewer needs a graphical session\n"
                     "(or a virtual one: xvfb-run orrery); orrery-batch runs without a display.\n");
        return false;
    }
    Display* connection = XOpenDisplay(name);
    if (connection == nullptr) {
        if (display != nullptr)
            std::fprintf(stderr, "orrery: cannot open the X display %s (given with -display)\n", name);
        else std::fprintf(stderr, "orrery: cannot open the X display %s (DISPLAY=%s)\n", name, name);
        return false;
    }
    display_check = connection;
    return true;
}

void Release_Display_Check()
{
    if (display_check != nullptr) XCloseDisplay(display_check);
    display_check = nullptr;
}

// The inputs that make the start asked for, applied (and recorded) before
// the first frame: space (--paused), g (--orbits), f or u (--view) and the
// rate (--rate), which needs the system's time unit; false, having said
// why, when the rate cannot be had.
bool Start_Inputs(const Command_Line& line, const System& system, std::vector<Session_Input>& inputs)
{
    inputs.clear();
    auto press = [&](char key) {
        inputs.push_back({INPUT_KEY_DOWN, key, 0, 0, 0});
        inputs.push_back({INPUT_KEY_UP, key, 0, 0, 0});
    };
    if (line.paused) press(' ');
    if (line.orbits) press('g');
    if (line.view == FRAME_FIT) press('f');
    if (line.view == FRAME_ABOVE) press('u');
    if (line.options.text && !line.render) press('t');  // a render draws its text itself
    if (line.sizes) press('z');
    if (line.trail_colours) press('m');
    if (line.from != nullptr) {
        // y steps through the bodies from the first, / through the ones to
        // look at from the star on, skipping the one stood on.
        const int from = Body_Of_Name(system, line.from);
        const int toward = line.toward != nullptr ? Body_Of_Name(system, line.toward) : 0;
        if (from < 1) {
            std::fprintf(stderr, "orrery: --from %s: %s\n", line.from,
                         !Model_Ready(system) ? "no system is loaded"
                         : from == 0          ? "the eye stands on a body, not on the star"
                                              : "no body of that name or number");
            return false;
        }
        if (toward < 0 || toward == from) {
            std::fprintf(stderr, "orrery: --toward %s: %s\n", line.toward,
                         toward == from ? "that is the body stood on" : "no body of that name or number");
            return false;
        }
        for (int k = 0; k < from; ++k) press('y');
        for (int k = 0; k < (toward == 0 ? 0 : toward < from ? toward : toward - 1); ++k) press('/');
    }
    if (line.rate != nullptr) {
        double days = 0.0;
        Read_Rate(line.rate, days);
        const double days_per_frame = system.steps_per_frame * system.step_size * system.time_unit_days;
        if (!Model_Ready(system) || !(system.time_unit_days > 0.0) || !(days_per_frame > 0.0)) {
            std::fprintf(stderr, "orrery: --rate %s needs a system with a time unit in days (%s)\n", line.rate,
                         !Model_Ready(system) ? "none is loaded" : "its Work File gives none");
            return false;
        }
        // A pace: each display makes the frames due by the display clock
        // (the wall clock's; a video's frames offscreen).
        inputs.push_back(Pace_Input(days));
    }
    return true;
}

// A session's Work File or Solar System loaded; false, having said why,
// when it cannot be.
bool Load_Session_System(const Session& session, const char* path)
{
    System& system = Shown_System();
    int loaded = 0;
    std::string found;
    if (session.solar_system) {
        loaded = Load_Solar_System(system, session.solar_system_jd, stdout);
    } else if (session.version == 1 && access(session.work_file.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "orrery: the Work File of %s, %s, cannot be found: nothing replayed\n", path,
                     session.work_file.c_str());
        return false;
    } else {
        loaded = Load_Named_Work_File(system, session.work_file.c_str(), &found);
    }
    std::fflush(stdout);
    if (loaded != 0 || Build_States(system) == 0) {
        std::fprintf(stderr, "orrery: the system of %s could not be loaded: nothing replayed\n", path);
        return false;
    }
    Show_Warnings(Report_Plausibility(system, found.empty() ? nullptr : found.c_str(), stdout, Warning_Prefix));
    return true;
}

// A session read from FILE and its system loaded; false, having said why
// and that nothing is `done` ("rendered", "replayed"), when either fails.
// A session read from FILE and checked (its window's size, its Work Files);
// false, having said why and that nothing is `done`, when it cannot be.
bool Read_Replay(const char* file, Session& session, const char* done, bool anyway)
{
    std::string error;
    if (Read_Session(file, session, error) != 0) {
        std::fprintf(stderr, "orrery: %s: nothing %s\n", error.c_str(), done);
        return false;
    }
    // A window larger than any picture: refused as --size refuses it.
    if (session.width > MAX_RENDER_WIDTH || session.height > MAX_RENDER_HEIGHT ||
        (session.width > 0 && (session.width < MIN_RENDER_SIZE || session.height < MIN_RENDER_SIZE))) {
        std::fprintf(stderr, "orrery: %s: a window of %d x %d: the size is WIDTHxHEIGHT %s: nothing %s\n", file,
                     session.width, session.height, Size_Limits(), done);
        return false;
    }
    // The Work Files it loaded, found again with the same content, before
    // the first frame.
    std::string report;
    if (Check_Session_Files(session, anyway, report) != 0) {
        std::fprintf(stderr,
                     "orrery: %s: these Work Files are not the ones the session loaded:\n%s"
                     "nothing %s (--replay-anyway replays it with the files found here)\n",
                     file, report.c_str(), done);
        return false;
    }
    if (!report.empty())
        std::fprintf(stderr, "orrery: %s: replayed with Work Files that are not the ones recorded:\n%s", file,
                     report.c_str());
    return true;
}

bool Open_Replay(const char* file, Session& session, const char* done, bool anyway)
{
    return Read_Replay(file, session, done, anyway) && Load_Session_System(session, file);
}

// --render: the system loaded (its console lines as at start-up, without
// the key help), then drawn offscreen; a system that does not load renders
// nothing.
int Render(Command_Line& line)
{
    Tune_Allocator();
    static Session session;
    if (line.replay_session != nullptr) {
        if (!Read_Replay(line.replay_session, session, "rendered", line.replay_anyway)) return 2;
        const int refused = Check_Render_Output(
            line.options,
            session.solar_system ? "Sun" : System_Name_Of(session.work_file.c_str()));
        if (refused != 0) return refused;
        if (!Load_Session_System(session, line.replay_session)) return 2;
        const long long displays = static_cast<long long>(session.displays.size());
        if (line.options.frames == 0 || line.options.frames > displays) line.options.frames = displays;
        if (!line.options.size_given && session.width > 0) {
            // PNGs keep the window's size; a video's frames need even sides.
            const bool video = Video_Kind(line.options.out) != VIDEO_NONE;
            line.options.width = video ? session.width + session.width % 2 : session.width;
            line.options.height = video ? session.height + session.height % 2 : session.height;
            if (line.options.width != session.width || line.options.height != session.height)
                std::fprintf(stderr,
                             "orrery: the session's window was %d x %d; the video is %d x %d, since its frames need "
                             "even sizes\n",
                             session.width, session.height, line.options.width, line.options.height);
        }
        line.options.session = &session;
        return Render_Offscreen(line.options);
    }
    // A refusal of OUT comes first, before the load says anything.
    const std::string found = line.solar_system != nullptr ? "" : Find_Work_File(line.work_file, true);
    const int refused = Check_Render_Output(
        line.options, line.solar_system != nullptr ? "Sun" : System_Name_Of(found.empty() ? line.work_file
                                                                                           : found.c_str()));
    if (refused != 0) return refused;
    System& system = Shown_System();
    std::string read;
    const int loaded = line.solar_system != nullptr ? Load_Solar_System(system, line.solar_system_jd, stdout)
                                                    : Load_Named_Work_File(system, line.work_file, &read);
    std::fflush(stdout);
    if (loaded != 0) {
        std::fprintf(stderr, "orrery: %s could not be loaded: nothing rendered\n",
                     line.solar_system != nullptr ? "the Solar System" : line.work_file);
        return 2;
    }
    if (line.integrator >= 0) Set_Integrator(system, line.integrator);
    if (Build_States(system) == 0) {
        std::fprintf(stderr, "orrery: out of memory for the state vectors: nothing rendered\n");
        return 1;
    }
    Report_Plausibility(system, read.empty() ? nullptr : read.c_str(), stdout, Warning_Prefix);
    if (!Start_Inputs(line, system, line.options.start)) return 2;
    return Render_Offscreen(line.options);
}

}  // namespace

int main(int argc, char** argv)
{
    Command_Line line;
    const int parsed = Parse(argc, argv, line);
    if (parsed != 0) return parsed - 1;
    if (line.render) {
        // The console's lines (the load, the summary) lost make it a failure too.
        const int status = Render(line);
        const bool written = Close_Standard_Output("orrery");
        return status == 0 && !written ? 3 : status;
    }
    if (!Display_Reachable(line.display)) return 1;

    Tune_Allocator();
    static Session session;
    bool replay_size = false;
    if (line.replay_session != nullptr) {
        if (!Open_Replay(line.replay_session, session, "replayed", line.replay_anyway)) return 2;
        if (session.width > 0) replay_size = true;
        Start_Replay(session, false);
    } else if (line.solar_system != nullptr) {
        Show_Warnings(Start_Up_Solar_System(Shown_System(), line.solar_system_jd));
    } else {
        Show_Warnings(Start_Up(Shown_System(), line.work_file));
    }
    if (line.integrator >= 0) Set_Integrator(Shown_System(), line.integrator);
    if (line.record_session != nullptr) {
        // The Work File as it was given and where it was found: a replay
        // finds it again by either, and checks its content.
        std::string found;
        if (line.solar_system == nullptr) {
            found = Find_Work_File(line.work_file, true);
            if (found.empty()) {
                std::fprintf(stderr, "orrery: --record-session: the Work File %s was not loaded: nothing recorded\n",
                             line.work_file);
                return 2;
            }
        }
        std::string error;
        if (Start_Recording(line.record_session, line.solar_system == nullptr ? line.work_file : "", found,
                            line.solar_system_jd, error) != 0) {
            std::fprintf(stderr, "orrery: --record-session: %s\n", error.c_str());
            return 3;
        }
    }
    // How the viewer starts: as the keys that make it, recorded with the session.
    if (line.replay_session == nullptr) {
        std::vector<Session_Input> start;
        if (!Start_Inputs(line, Shown_System(), start)) return 2;
        for (const Session_Input& input : start) Apply_Input(input);
    }

    // The default size and place first: glutInit replaces them with those of
    // a -geometry option.
    if (replay_size) glutInitWindowSize(session.width, session.height);  // within the limits, as checked
    else glutInitWindowSize(1200, 700);
    glutInitWindowPosition(100, 100);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow(argv[0]);
    Release_Display_Check();  // GLUT's connection is open now
    Init_Scene();
    glutDisplayFunc(Display_Frame);
    glutReshapeFunc(Glut_Reshape);
    glutKeyboardFunc(Glut_Key_Down);
    glutKeyboardUpFunc(Glut_Key_Up);
    glutMouseFunc(Glut_Mouse_Button);
    glutMotionFunc(Glut_Mouse_Drag);
    Build_Menu();
    // From here an interrupt finishes what is being recorded, then exits 130.
    Watch_Interrupts(false);
    glutMainLoop();
    return 0;
}
