// orrery-batch: the simulation without the window. It loads a Work File by
// path, builds the Initial_State exactly as start-up does and calls
// Advance_Frame FRAMES times, printing the state of the reported frames
// (optionally the osculating elements, the energy, the angular momentum and
// the chaos indicators), and can write the final state as a Work File and
// draw plots. With --map it makes a stability map instead, on threads.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "batch.h"
#include "core/core.h"
#include "scenario/scenario.h"

namespace {

#ifndef ORRERY_VERSION
// --version prints this text whenever the build defines no ORRERY_VERSION.
#define ORRERY_VERSION "unknown"
#endif

// Errors print the usage to standard error by default; --help passes stdout, so the help can be
// piped and asking for it is no error.
void Usage(FILE* out = stderr)
{
    std::fprintf(out,
                 "usage: orrery-batch [options] WORK_FILE FRAMES\n"
                 "       orrery-batch [options] --solar-system DATE FRAMES\n"
                 "  WORK_FILE               a Work File: a name (Sun), a name with .txt or a path, looked\n"
                 "                          for in the working directory, then $ORRERY_DATA, then the\n"
                 "                          installed data folder\n"
                 "  FRAMES                  frames to advance (>= 0)\n"
                 "  --solar-system DATE     instead of a Work File: the Sun and the eight planets on DATE\n"
                 "                          (YYYY-MM-DD, YYYY-MM-DDTHH:MM[:SS] in UTC, or now) from JPL's\n"
                 "                          DE405 ephemeris, 1960 to 2060\n"
                 "  --dates                 add the date (UTC, ISO 8601) to every row; needs a Work File\n"
                 "                          with an epoch and a time unit\n"
                 "  --every K               also report every K-th frame (K >= 1)\n"
                 "  --csv                   comma-separated rows, header without '#'\n"
                 "  --energy                add the total energy E and (E - E0)/|E0|\n"
                 "  --momentum              add |L - L0|/|L0|, the change of the total angular momentum\n"
                 "  --elements              print each body's osculating elements (a e i node peri M,\n"
                 "                          angles in degrees) instead of positions and velocities\n"
                 "  --write-work-file PATH  write the final state as a Work File\n"
                 "  --plot DIR              draw orbits.png, elements.png and energy.png into DIR (gnuplot)\n"
                 "  --time-unit-days D      with --plot: one time unit is D days (default: the Work\n"
                 "                          File's own, when it gives one)\n"
                 "  --megno                 add the chaos indicators: MEGNO <Y> (2 for regular motion,\n"
                 "                          growing for chaotic) and the Lyapunov estimate per time unit\n"
                 "  --seed S                the seed of the indicators' first deviation (default 0)\n"
                 "  --integrator NAME       yoshida6 (fixed steps, the default) or adaptive (a Gauss-Radau\n"
                 "                          step of order 15 sized for each moment: close encounters);\n"
                 "                          in place of the Work File's own Integrator item\n"
                 "\n"
                 "       orrery-batch --map BODY --map-x ELEMENT:START:STOP:COUNT\n"
                 "                    [--map-y ELEMENT:START:STOP:COUNT] [options] WORK_FILE FRAMES\n"
                 "  --map BODY              a stability map of body BODY (a number or a name): a grid\n"
                 "                          over its initial elements, each point a system of its own\n"
                 "                          run for FRAMES frames; a row a point on standard output\n"
                 "  --map-x, --map-y AXIS   the grid: ELEMENT (a e i M peri node mass, in the Work\n"
                 "                          File's frame and units, angles in degrees), COUNT values\n"
                 "                          from START to STOP (COUNT 1 to 100000, the map at most 10\n"
                 "                          million points); without --map-y a scan along x\n"
                 "  --indicator NAME        megno (default) or survival (the frames before an end)\n"
                 "  --jobs N                points on N threads at once, 1 to 4096 (default: one a\n"
                 "                          core); fewer when no more can be made, with the same results\n"
                 "  --max-seconds S         end a point after S seconds of its own processor time\n"
                 "  --escape D              end a point when a body is farther than D from the\n"
                 "                          central body (default 100 times the largest initial a)\n"
                 "  --encounter H           end a point when two bodies are nearer than H times their\n"
"                          mutual Hill radius (default 1; 0: never)\n"
                 "  --checks N              look for an escape or an encounter N times a frame, its\n"
                 "                          steps shared evenly (default 0: after every step; 1: only\n"
                 "                          between frames)\n"
                 "  --ends                  add to the table the MEGNO each point had at its end\n"
                 "                          (last_megno; the megno column NaN for a point that ended\n"
                 "                          early) and the time of its end (time)\n"
                 "  --plot DIR              with --map: draw map.png into DIR (gnuplot)\n"
                 "  --help, --version       show this help or the version and exit\n");
}

// Reads a whole decimal number of at least minimum and leaves value untouched on any failure. It
// rejects empty text, trailing characters ("12x" stops at 'x'), a value strtoll reports out of
// range through errno, and anything below minimum ("-3" with minimum 0).
bool Parse_Count(const char* text, long long minimum, long long& value)
{
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // errno is cleared first because strtoll sets it only on overflow, so a stale value would
    // reject a good number.
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum) return false;
    value = v;
    return true;
}

// The text must be a number and nothing more. !(v > 0) also rejects NaN, since every comparison
// with NaN is false, and isfinite rejects "inf", which strtod accepts.
bool Parse_Positive(const char* text, double& value)
{
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !(v > 0) || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// A number of 0 or more.
bool Parse_Not_Negative(const char* text, double& value)
{
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (*end != '\0' || !(v >= 0) || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// A map's axis, ELEMENT:START:STOP:COUNT.
struct Axis {
    // MAP_NONE marks an axis not given. A map_y left so makes the map a scan along x alone, with
    // one row of points.
    int element = MAP_NONE;
    double start = 0, stop = 0;
    long long count = 0;
};

// Splits "a:1:2:50" at its first colon into the element word "a", start 1, stop 2 and count 50.
// Start and stop must each be followed directly by a colon, so "a:1x:2:50" fails at 'x'.
// Map_Check_Axis then applies the axis's own limits to the count and the range.
bool Parse_Axis(const char* text, Axis& axis)
{
    if (text == nullptr) return false;
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || !Map_Element_From_Word(std::string(text, colon), axis.element)) return false;
    // An empty field is no number (strtod would read it as 0).
    char* end = nullptr;
    axis.start = std::strtod(colon + 1, &end);
    if (end == colon + 1 || *end != ':') return false;
    const char* stop = end + 1;
    axis.stop = std::strtod(stop, &end);
    if (end == stop || *end != ':') return false;
    std::string error;  // the usage line says what an axis is
    return Parse_Count(end + 1, 1, axis.count) && Map_Check_Axis("the axis", axis.start, axis.stop, axis.count, error) == 0;
}

// Zero, false and null mean "not given" throughout, and later checks test for exactly those
// values.
struct Options {
    // every 0 prints only frame 0 and the last frame.
    long long every = 0;
    bool csv = false, energy = false, momentum = false, elements = false;
    const char* write_path = nullptr;
    const char* plot_dir = nullptr;
    // Stays 0 until --time-unit-days sets it or main copies the Work File's own unit into it for
    // the plots.
    double time_unit_days = 0.0;
    const char* path = nullptr;
    long long frames = 0;
    bool dates = false;
    const char* solar_system = nullptr;  // the DATE of --solar-system
    double solar_system_jd = 0.0;
    bool megno = false;
    uint64_t seed = 0;
    // --map: the body (as given) and the grid.
    const char* map_body = nullptr;
    Axis map_x, map_y;
    int indicator = MAP_MEGNO;
    long long jobs = 0;
    double max_seconds = 0, escape = 0, encounter = Map_Default_Encounter;
    long long checks = 0;
    bool ends = false;            // --ends: the table's last_megno and time columns
    // Set by every option that has a meaning only with --map, so that such options without --map
    // BODY are refused after the loop.
    bool map_only_given = false;  // an option that goes only with --map
    int32_t integrator = -1;      // --integrator, -1: the Work File's
};

// 0 on success, otherwise the exit status of a usage error.
int Parse_Options(int argc, char** argv, Options& o)
{
    // The second bare word is kept as text and parsed only after the loop, because with
    // --solar-system the first bare word is FRAMES.
    const char* frames_text = nullptr;
    for (int a = 1; a < argc; ++a) {
        const char* arg = argv[a];
        // next is null for the last argument, so an option that needs a value fails its own check
        // there rather than reading past argv.
        const char* next = a + 1 < argc ? argv[a + 1] : nullptr;
        if (std::strcmp(arg, "--every") == 0) {
            if (!Parse_Count(next, 1, o.every)) {
                std::fprintf(stderr, "orrery-batch: --every needs a whole number K >= 1\n");
                Usage();
                return 2;
            }
            ++a;
        } else if (std::strcmp(arg, "--write-work-file") == 0 || std::strcmp(arg, "--plot") == 0) {
            if (next == nullptr || *next == '\0') {
                std::fprintf(stderr, "orrery-batch: %s needs a path\n", arg);
                Usage();
                return 2;
            }
            (arg[2] == 'w' ? o.write_path : o.plot_dir) = next;
            ++a;
        } else if (std::strcmp(arg, "--time-unit-days") == 0) {
            if (!Parse_Positive(next, o.time_unit_days)) {
                std::fprintf(stderr, "orrery-batch: --time-unit-days needs a number of days > 0\n");
                Usage();
                return 2;
            }
            ++a;
        } else if (std::strcmp(arg, "--solar-system") == 0) {
            if (next == nullptr) {
                std::fprintf(stderr, "orrery-batch: --solar-system needs a DATE\n");
                Usage();
                return 2;
            }
            const int read = Parse_Date(next, &o.solar_system_jd);
            if (read == DATE_NOT_A_DATE) {  // before 1960: refused as outside the ephemeris
                std::fprintf(stderr, "orrery-batch: --solar-system %s: %s\n", next, Date_Error_Text(read));
                return 2;
            }
            // The date text is kept to tell the two modes apart; the Julian date Parse_Date wrote
            // is what main loads.
            o.solar_system = next;
            ++a;
        } else if (std::strcmp(arg, "--map") == 0 || std::strcmp(arg, "--map-x") == 0 ||
                   std::strcmp(arg, "--map-y") == 0) {
            // arg[5] is '\0' for "--map" and '-' for "--map-x" and "--map-y", whose arg[6] then
            // picks the axis.
            const bool axis = arg[5] == '-';
            if (next == nullptr || *next == '\0' || (axis && !Parse_Axis(next, arg[6] == 'x' ? o.map_x : o.map_y))) {
                std::fprintf(stderr, "orrery-batch: %s needs %s\n", arg,
                             axis ? "ELEMENT:START:STOP:COUNT (ELEMENT one of a e i M peri node mass, START and STOP "
                                    "numbers, COUNT 1 to 100000)"
                                  : "a body (a number or a name)");
                Usage();
                return 2;
            }
            // Only the axes mark an option that needs --map, because --map itself sets map_body.
            if (!axis) o.map_body = next;
            else o.map_only_given = true;
            ++a;
        } else if (std::strcmp(arg, "--indicator") == 0) {
            if (next == nullptr || !Map_Indicator_From_Word(next, o.indicator)) {
                std::fprintf(stderr, "orrery-batch: --indicator is megno or survival\n");
                return 2;
            }
            o.map_only_given = true;
            ++a;
        } else if (std::strcmp(arg, "--jobs") == 0) {
            if (!Parse_Count(next, 1, o.jobs) || o.jobs > Map_Most_Jobs) {
                std::fprintf(stderr, "orrery-batch: --jobs needs a whole number of threads, 1 to %d\n", Map_Most_Jobs);
                return 2;
            }
            o.map_only_given = true;
            ++a;
        } else if (std::strcmp(arg, "--checks") == 0) {
            if (!Parse_Count(next, 0, o.checks)) {
                std::fprintf(stderr, "orrery-batch: --checks needs a whole number of looks a frame, 0 or more\n");
                return 2;
            }
            o.map_only_given = true;
            ++a;
        } else if (std::strcmp(arg, "--ends") == 0) {
            o.ends = true;
            o.map_only_given = true;
        } else if (std::strcmp(arg, "--max-seconds") == 0 || std::strcmp(arg, "--escape") == 0 ||
                   std::strcmp(arg, "--encounter") == 0) {
            // The letters pick the value: arg[2] 'm' is --max-seconds, arg[3] 's' is --escape
            // ("--es"), and the rest is --encounter ("--en").
            double& value = arg[2] == 'm' ? o.max_seconds : arg[3] == 's' ? o.escape : o.encounter;
            if (!Parse_Not_Negative(next, value)) {
                std::fprintf(stderr, "orrery-batch: %s needs a number of 0 or more\n", arg);
                return 2;
            }
            o.map_only_given = true;
            ++a;
        } else if (std::strcmp(arg, "--seed") == 0) {
            long long seed = 0;
            // The seed is read as a signed number of 0 or more and then widened, so a seed above
            // the largest long long fails strtoll's range check.
            if (!Parse_Count(next, 0, seed)) {
                std::fprintf(stderr, "orrery-batch: --seed needs a whole number of 0 or more\n");
                return 2;
            }
            o.seed = static_cast<uint64_t>(seed);
            ++a;
        } else if (std::strcmp(arg, "--integrator") == 0) {
            o.integrator = Integrator_Of_Name(next);
            if (o.integrator < 0) {
                std::fprintf(stderr, "orrery-batch: --integrator is yoshida6 or adaptive\n");
                return 2;
            }
            ++a;
        } else if (std::strcmp(arg, "--megno") == 0) {
            o.megno = true;
        } else if (std::strcmp(arg, "--dates") == 0) {
            o.dates = true;
        } else if (std::strcmp(arg, "--csv") == 0) {
            o.csv = true;
        } else if (std::strcmp(arg, "--energy") == 0) {
            o.energy = true;
        } else if (std::strcmp(arg, "--momentum") == 0) {
            o.momentum = true;
        } else if (std::strcmp(arg, "--elements") == 0) {
            o.elements = true;
        } else if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            Usage(stdout);
            return -1;
        } else if (std::strcmp(arg, "--version") == 0) {
            std::printf("orrery-batch %s\n", ORRERY_VERSION);
            return -1;
        } else if (arg[0] == '-' && arg[1] == '-') {
            std::fprintf(stderr, "orrery-batch: unknown option %s\n", arg);
            Usage();
            return 2;
        } else if (o.path == nullptr) {
            o.path = arg;
        } else if (frames_text == nullptr) {
            frames_text = arg;
        } else {
            std::fprintf(stderr, "orrery-batch: unexpected argument %s\n", arg);
            Usage();
            return 2;
        }
    }
    // With --solar-system the one argument is FRAMES.
    if (o.solar_system != nullptr && frames_text != nullptr) {
        std::fprintf(stderr, "orrery-batch: --solar-system takes the place of the Work File (%s)\n", o.path);
        return 2;
    }
    // The one bare word was stored as the path, so it moves to frames_text and the path empties.
    if (o.solar_system != nullptr) {
        frames_text = o.path;
        o.path = nullptr;
    }
    if ((o.path == nullptr && o.solar_system == nullptr) || frames_text == nullptr) {
        Usage();
        return 2;
    }
    if (!Parse_Count(frames_text, 0, o.frames)) {
        std::fprintf(stderr, "orrery-batch: FRAMES must be a whole number >= 0, not %s\n", frames_text);
        return 2;
    }
    // A time unit matters only for the plots' axes, so without --plot it is refused.
    if (o.time_unit_days > 0 && o.plot_dir == nullptr) {
        std::fprintf(stderr, "orrery-batch: --time-unit-days goes with --plot\n");
        return 2;
    }
    if (o.map_body != nullptr) {
        if (o.map_x.element == MAP_NONE) {
            std::fprintf(stderr, "orrery-batch: --map needs --map-x ELEMENT:START:STOP:COUNT\n");
            return 2;
        }
        // A map writes its own table of points, so the options that shape per-frame rows or write
        // a final state are refused with it.
        if (o.every > 0 || o.energy || o.momentum || o.elements || o.dates || o.megno || o.write_path != nullptr ||
            o.time_unit_days > 0) {
            std::fprintf(stderr,
                         "orrery-batch: --map goes without --every, --energy, --momentum, --elements, --dates, "
                         "--megno, --write-work-file and --time-unit-days\n");
            return 2;
        }
        if (o.frames < 1) {
            std::fprintf(stderr, "orrery-batch: a map's points need FRAMES >= 1\n");
            return 2;
        }
        // Each axis is within its limit; their product is checked before
        // any memory is taken for the points.
        std::string error;
        // Without --map-y the y count is taken as 1, so the size checked is the x count × 1.
        if (Map_Check_Size(o.map_x.count, o.map_y.element == MAP_NONE ? 1 : o.map_y.count, error) != 0) {
            std::fprintf(stderr, "orrery-batch: --map-x and --map-y: %s\n", error.c_str());
            return 2;
        }
    } else if (o.map_only_given) {
        std::fprintf(stderr, "orrery-batch: --map-x, --map-y, --indicator, --jobs, --max-seconds, --escape, "
                             "--encounter, --checks and --ends go with --map BODY\n");
        return 2;
    }
    return 0;
}

// The columns named here must match Print_Row's order: frame, t, the optional date, then six
// elements per body or the positions then the velocities, then the energy, momentum and chaos
// columns. Bodies are numbered from 1, so the central body 0 gets no columns of its own.
void Print_Header(const System& system, const Options& o)
{
    const int Bodies = system.Bodies;
    const char sep = o.csv ? ',' : ' ';
    std::printf(o.csv ? "frame" : "# frame");
    std::printf("%ct", sep);
    if (o.dates) std::printf("%cdate", sep);
    if (o.elements) {
        for (int j = 1; j <= Bodies; ++j)
            std::printf("%ca%d%ce%d%ci%d%cnode%d%cperi%d%cM%d", sep, j, sep, j, sep, j, sep, j, sep, j, sep, j);
    } else {
        const char* axes = "xyz";
        for (int j = 1; j <= Bodies; ++j)
            for (int c = 0; c < 3; ++c) std::printf("%c%c%d", sep, axes[c], j);
        for (int j = 1; j <= Bodies; ++j)
            for (int c = 0; c < 3; ++c) std::printf("%cv%c%d", sep, axes[c], j);
    }
    if (o.energy) std::printf("%cE%cdE_rel", sep, sep);
    if (o.momentum) std::printf("%cdL_rel", sep);
    if (o.megno) std::printf("%cmegno%clyapunov", sep, sep);
    // What the elements' numbers are in, for a person reading them: after
    // the column names, as a comment (a CSV header keeps only the names).
    if (o.elements && !o.csv && (system.time_unit_days > 0 || system.length_unit_au > 0)) {
        std::printf("  # ");
        if (system.time_unit_days > 0) std::printf("t: 1 = %.9g days; ", system.time_unit_days);
        if (system.length_unit_au > 0) std::printf("a: 1 = %.9g au; ", system.length_unit_au);
        std::printf("angles in degrees");
    }
    std::printf("\n");
}

// state[0] is the time t. It goes out before the date, as in the header.
void Print_Row(const System& system, const Options& o, long long frame, const double* state, double E, double dE,
               double dL)
{
    const int Bodies = system.Bodies;
    const char sep = o.csv ? ',' : ' ';
    std::printf("%lld", frame);
    char date[DATE_TEXT_SIZE] = "";
    double jd = 0.0;
    // When --dates is on and Simulated_Date gives a date that Format_Date cannot write, the column
    // holds "-". When Simulated_Date gives none, the column stays empty.
    if (o.dates && Simulated_Date(system, state[0], &jd) && Format_Date(jd, DATE_ISO, date, sizeof date) != DATE_OK)
        std::snprintf(date, sizeof date, "-");
    if (o.elements) {
        std::printf("%c%.17g", sep, state[0]);
        if (o.dates) std::printf("%c%s", sep, date);
        // el is indexed by body number like the header; each body's Sema Ecce Incl Omeg omeg Mean
        // go under a e i node peri M, in that order.
        Orbit_Elements el[MAX_TABLE_ENTRIES];
        Physical_Elements(system, state, el);
        for (int j = 1; j <= Bodies; ++j)
            std::printf("%c%.17g%c%.17g%c%.17g%c%.17g%c%.17g%c%.17g", sep, el[j].Sema, sep, el[j].Ecce, sep, el[j].Incl,
                        sep, el[j].Omeg, sep, el[j].omeg, sep, el[j].Mean);
    } else {
        std::printf("%c%.17g", sep, state[0]);
        if (o.dates) std::printf("%c%s", sep, date);
        // The rest of the state is printed from index 1, since index 0 has already gone out as t.
        for (int i = 1; i < system.state_length; ++i) std::printf("%c%.17g", sep, state[i]);
    }
    if (o.energy) std::printf("%c%.17g%c%.17g", sep, E, sep, dE);
    if (o.momentum) std::printf("%c%.17g", sep, dL);
    // The chaos columns are read only with --megno, and main starts the indicators before any row
    // in that case.
    if (o.megno) std::printf("%c%.17g%c%.17g", sep, Megno(system), sep, Lyapunov_Estimate(system));
    std::printf("\n");
}

// What of a row is not a finite number: "" when all is, else the words.
std::string Row_Not_Finite(const System& system, long long frame, const double* state, double E, double dE, double dL)
{
    // The state is checked first. The caller passes 0 for each value the row does not print, so
    // only printed columns can raise the warning.
    if (!State_Finite(system, state)) return Not_Finite_Message(frame);
    if (!std::isfinite(E) || !std::isfinite(dE) || !std::isfinite(dL))
        return "frame " + std::to_string(frame) +
               ": the energy or a change of a conserved quantity is not finite (NaN or infinite)";
    return "";
}

double Seconds_Since(std::chrono::steady_clock::time_point start)
{
    // The steady clock does not jump when the wall clock is set, so elapsed times and progress
    // estimates stay monotonic.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A non-finite value sticks: it is the largest there is.
void Track_Largest(double& largest, double value)
{
    // Once largest is NaN, the else-if never replaces it. An infinity also stays, since no value
    // exceeds it. For example, the values 1e-9, NaN and 1e-3 leave NaN.
    if (std::isnan(value)) largest = value;
    else if (!std::isnan(largest) && std::fabs(value) > largest) largest = std::fabs(value);
}

double Momentum_Change(const System& system, const double L0[3], const double* state)
{
    // The result is |L - L0| / |L0|. When L0 is zero, this gives infinity or, with L also zero,
    // NaN; Track_Largest and Row_Not_Finite then carry and report that value.
    double L[3];
    Angular_Momentum(system, state, L);
    const double d[3] = {L[0] - L0[0], L[1] - L0[1], L[2] - L0[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) /
           std::sqrt(L0[0] * L0[0] + L0[1] * L0[1] + L0[2] * L0[2]);
}

// The time left as text: seconds, minutes or hours.
std::string Time_Text(double seconds)
{
    char text[32];
    // For example, 90 s gives "90 s", 600 s gives "10 min" and 9000 s gives "2.5 h".
    if (seconds < 120) std::snprintf(text, sizeof text, "%.0f s", seconds);
    else if (seconds < 7200) std::snprintf(text, sizeof text, "%.0f min", seconds / 60);
    else std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    return text;
}

// --map: the points on threads, a progress line on a terminal, the table on
// standard output and, with --plot, the picture.
int Run_Map(const System& system, const Options& o, const char* title)
{
    // Every point starts from this copy of the loaded system. A null result is treated as lack of
    // memory.
    const System_Ptr base(Map_Base(system));
    if (base == nullptr) {
        std::fprintf(stderr, "orrery-batch: out of memory for the map\n");
        return 1;
    }
    Map_Definition map;
    // Map_Body returns 0 when the text matches no body, which the check below reports.
    map.body = Map_Body(*base, o.map_body);
    map.x_element = o.map_x.element;
    map.x_values = Map_Grid(o.map_x.start, o.map_x.stop, o.map_x.count);
    map.y_element = o.map_y.element;
    // A scan leaves y_values empty.
    if (map.y_element != MAP_NONE) map.y_values = Map_Grid(o.map_y.start, o.map_y.stop, o.map_y.count);
    map.indicator = o.indicator;
    map.frames = o.frames;
    map.max_seconds = o.max_seconds;
    map.escape = o.escape;
    map.encounter = o.encounter;
    map.seed = o.seed;
    map.checks = o.checks;
    std::string error;
    if (map.body == 0) {
        std::fprintf(stderr, "orrery-batch: --map %s: no such body (1 to %d%s)\n", o.map_body, base->Bodies,
                     base->names_given ? ", or one of the Work File's names" : "");
        return 2;
    }
    if (Map_Check(*base, map, error) != 0) {
        std::fprintf(stderr, "orrery-batch: --map: %s\n", error.c_str());
        return 2;
    }
    // The folder is made before any point runs, so one that cannot be made ends the map at once
    // with status 3.
    if (o.plot_dir != nullptr && Make_Folders(o.plot_dir, error) != 0) {
        std::fprintf(stderr, "orrery-batch: no map picture can be made: %s\n", error.c_str());
        return 3;
    }
    const long long total = Map_Points(map);
    // One Map_Point per grid point. Map_Check_Size has already bounded total before this
    // allocation.
    std::vector<Map_Point> points(static_cast<size_t>(total));
    Map_Progress progress;
    const auto start = std::chrono::steady_clock::now();
    bool finished = false;
    int threads = 0;
    // Map_Run fills points and returns the number of threads it used, 0 when no point's system
    // could be built. Setting finished under the lock before notifying means the waiting loop
    // below cannot miss the end.
    const auto run = [&] {
        threads = Map_Run(*base, map, 0, total, static_cast<int>(o.jobs), points.data(), progress);
        {
            std::lock_guard<std::mutex> guard(progress.lock);
            finished = true;
        }
        progress.changed.notify_all();
    };
    // The points run beside the thread that shows the progress; when no
    // thread can be made for them, they run on this one, without a
    // progress line.
    std::thread runner;
    // When std::thread cannot start, it throws. The points then run here before the wait, finished
    // is already true, and no progress line is shown.
    try {
        runner = std::thread(run);
    } catch (const std::exception&) {
        run();
    }
    const bool terminal = isatty(STDERR_FILENO) != 0;
    bool shown = false;
    {
        std::unique_lock<std::mutex> guard(progress.lock);
        while (!finished) {
            // wait_for returns after 250 ms even without a notify, so the line refreshes up to
            // four times a second. progress.done is read under the same lock Map_Run reports
            // through.
            progress.changed.wait_for(guard, std::chrono::milliseconds(250));
            if (!terminal || finished) continue;
            const long long done = progress.done;
            const double elapsed = Seconds_Since(start);
            // The estimate is elapsed / done × points left. For example, 100 of 1000 points in 20
            // s gives 0.2 s × 900 = 180 s, shown as "3 min left".
            const std::string left =
                done > 0 ? Time_Text(elapsed / static_cast<double>(done) * static_cast<double>(total - done)) + " left"
                         : "";
            std::fprintf(stderr, "\rmap: %lld of %lld points (%.0f%%) %s   ", done, total,
                         100.0 * static_cast<double>(done) / static_cast<double>(total), left.c_str());
            shown = true;
        }
    }
    // Only a started thread is joined; the fallback run on this thread left runner empty.
    if (runner.joinable()) runner.join();
    const double wall = Seconds_Since(start);
    long long counts[MAP_STATUSES] = {};
    // p.status indexes counts, so each status must lie from 0 to MAP_STATUSES - 1.
    for (const Map_Point& p : points) counts[p.status] = counts[p.status] + 1;
    // The progress line's last state stays: the points, how they ended and
    // the time taken.
    if (shown) {
        std::string ends;
        for (int k = 0; k < MAP_STATUSES; ++k)
            if (counts[k] > 0) ends += (ends.empty() ? "" : ", ") + std::to_string(counts[k]) + " " + Map_Status_Word(k);
        char taken[32];
        std::snprintf(taken, sizeof taken, "%.2f s", wall);
        // "\r", 60 spaces and "\r" blank the progress line before the summary replaces it. Times
        // under 120 s are shown to hundredths.
        std::fprintf(stderr, "\r%*s\rmap: %lld points (%s) in %s\n", 60, "", total, ends.c_str(),
                     wall < 120 ? taken : Time_Text(wall).c_str());
    }
    if (threads == 0) {
        std::fprintf(stderr, "orrery-batch: out of memory for the map's points: a point's system could not be "
                             "built even on one thread\n");
        return 1;
    }
    // The request is --jobs or the core count, capped by Map_Most_Jobs and by the number of
    // points. For example, 8 cores and 3 points ask for 3. A core count of 0 makes the request 0,
    // so no warning follows.
    const long long asked = std::min<long long>(
        {o.jobs > 0 ? o.jobs : static_cast<long long>(std::thread::hardware_concurrency()), Map_Most_Jobs, total});
    if (threads < asked)
        std::fprintf(stderr,
                     "orrery-batch: not all of the %lld threads asked for could be made (too little memory or "
                     "too many threads): the map ran on %d, with the same results\n",
                     asked, threads);
    Write_Map_Table(stdout, map, points.data(), o.csv, o.ends);
    // Standard output is closed after the table so that a failed write is known before the
    // summary, giving status 3.
    const bool output_written = Close_Standard_Output("orrery-batch");
    std::fprintf(stderr, "orrery-batch: map of body %d%s%s%s: %lld points (", map.body, base->names_given ? " (" : "",
                 base->names_given ? base->Body_Names[map.body] : "", base->names_given ? ")" : "", total);
    for (int k = 0; k < MAP_STATUSES; ++k)
        std::fprintf(stderr, "%s%lld %s", k > 0 ? ", " : "", counts[k], Map_Status_Word(k));
    std::fprintf(stderr, "), %.3f s, %.1f points/s\n", wall, wall > 0 ? static_cast<double>(total) / wall : 0.0);
    int status = output_written ? 0 : 3;
    if (o.plot_dir != nullptr) {
        const std::string png = std::string(o.plot_dir) + "/map.png";
        if (Map_Plot(*base, map, points.data(), png.c_str(), title, error) == 0) {
            std::fprintf(stderr, "orrery-batch: map picture in %s\n", png.c_str());
        } else {
            std::fprintf(stderr, "orrery-batch: %s\n", error.c_str());
            status = 3;
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    const int parsed = Parse_Options(argc, argv, o);
    // Help and version return -1 after printing. Closing standard output then turns a failed write
    // of that text into status 3.
    if (parsed < 0) return Close_Standard_Output("orrery-batch") ? 0 : 3;
    if (parsed != 0) return parsed;

    // Nothing here reads the recorded frames: the system keeps none.
    const System_Ptr held(Create_System(0));
    if (held == nullptr) {
        std::fprintf(stderr, "orrery-batch: out of memory for the system\n");
        return 1;
    }
    System& system = *held;
    std::string found;
    // The description is built here for messages and titles. o.path points into it, and it lives
    // until main returns.
    char source[96];
    if (o.solar_system != nullptr) {
        // Load_Solar_System prints its own reason to standard error, so only the status is
        // returned here.
        if (Load_Solar_System(system, o.solar_system_jd, stderr) != 0) return 1;
        char date[DATE_TEXT_SIZE];
        Format_Date(o.solar_system_jd, DATE_MINUTES, date, sizeof date);
        std::snprintf(source, sizeof source, "the Solar System on %s", date);
        o.path = source;
    } else {
        Work_File_Load load;
        Find_And_Read_Work_File(system, o.path, LOOK_UP_NAME_OR_AS_GIVEN, false, load);
        // What reading said, including warnings on success, is printed before the result code is
        // looked at.
        std::fputs(Read_Said_Text(load.read, program_invocation_short_name).c_str(), stderr);
        if (load.code != 0) {
            std::fprintf(stderr, "%s\n", Read_Config_Failure(load.code, Work_File_Where(load).c_str()).c_str());
            return 1;
        }
        // found keeps the resolved path alive, because o.path points into it for every later
        // message, the Work File written and the plot title.
        found = load.path;
        o.path = found.c_str();
    }
    if (o.dates && !(system.epoch_given && system.time_unit_days > 0)) {
        std::fprintf(stderr,
                     "orrery-batch: --dates needs a Work File that gives its epoch and its time unit "
                     "(%s gives %s)\n",
                     o.path,
                     system.epoch_given          ? "no time unit"
                     : system.time_unit_days > 0 ? "no epoch"
                                                 : "neither");
        return 2;
    }
    // The choice from the command line replaces the Work File's before the states are built and
    // before any frame is advanced.
    if (o.integrator >= 0) Set_Integrator(system, o.integrator);
    if (Build_States(system) == 0) {
        std::fprintf(stderr, "orrery-batch: out of memory for the state vectors\n");
        return 1;
    }
    // What makes no orbit or no motion, or looks like a typo, before any row.
    const bool warned =
        !Report_Plausibility(system, o.solar_system != nullptr ? nullptr : o.path, stderr, "orrery-batch: warning: ")
             .empty();
    // A map returns here, before the chaos indicators, the plot folder and the frame loop. Its
    // title is the file name after the last slash.
    if (o.map_body != nullptr) {
        const char* slash = o.solar_system != nullptr ? nullptr : std::strrchr(o.path, '/');
        return Run_Map(system, o, slash ? slash + 1 : o.path);
    }
    if (o.megno && Start_Chaos_Indicators(system, o.seed) == 0) {
        std::fprintf(stderr, "orrery-batch: out of memory for the chaos indicators\n");
        return 1;
    }

    // The plot folder is made before the run, so that one that cannot be
    // made ends it at once rather than after hours of frames.
    if (o.plot_dir != nullptr) {
        std::string error;
        if (Make_Folders(o.plot_dir, error) != 0) {
            std::fprintf(stderr, "orrery-batch: no plots can be made: %s\n", error.c_str());
            return 3;
        }
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    double last_progress = 0.0;

    const bool plots = o.plot_dir != nullptr;
    // The energy is followed always: the summary says how far it strayed.
    const double* state = system.Current_State;
    // dE below is (E - E0) / |E0|. An E0 of 0 makes every dE infinite or NaN, which Track_Largest
    // then keeps as the largest.
    const double E0 = Total_Energy(system, state);
    // Only this run's adaptive steps are counted, in the summary, so the count before the run is
    // kept.
    const long long adaptive_before = system.adaptive_steps;
    double L0[3] = {0, 0, 0};
    if (o.momentum) Angular_Momentum(system, state, L0);
    double worst_energy = 0.0, worst_momentum = 0.0;
    Plot_Data plot_data;
    for (int j = 0; j <= system.Bodies; ++j)
        plot_data.names.push_back(Body_Name(system, j) != nullptr ? Body_Name(system, j) : "");
    // The Work File's own time unit, unless the command line gives one.
    if (o.time_unit_days <= 0 && system.time_unit_days > 0) o.time_unit_days = system.time_unit_days;
    if (system.epoch_given) plot_data.epoch_jd = system.epoch_jd;
    // Integer division keeps the plot to about 2000 samples plus the last. For example, 10000
    // frames sample every 5th frame, while 3999 frames give 1 and sample every frame.
    const long long plot_every = o.frames > 2000 ? o.frames / 2000 : 1;

    // A row with a value that is not finite comes after a message that says
    // so, once, unless the check has spoken already.
    bool not_finite_told = warned;
    auto print_row = [&](long long frame, double E, double dE, double dL) {
        // Only what the row prints: the energy is watched in every run.
        const std::string why = not_finite_told ? ""
                                                : Row_Not_Finite(system, frame, state, o.energy ? E : 0.0,
                                                                 o.energy ? dE : 0.0, o.momentum ? dL : 0.0);
        if (!why.empty()) {
            not_finite_told = true;
            // Standard output is flushed first so the warning lands after the rows already printed
            // when both streams share a terminal or a file.
            std::fflush(stdout);
            std::fprintf(stderr, "orrery-batch: warning: %s\n", why.c_str());
            std::fflush(stderr);
        }
        Print_Row(system, o, frame, state, E, dE, dL);
    };
    Print_Header(system, o);
    // Frame 0 is the starting state, so its changes are 0 by definition.
    print_row(0, E0, 0.0, 0.0);
    if (plots) Record_Sample(system, plot_data, state, 0.0);
    for (long long r = 1; r <= o.frames; ++r) {
        Advance_Frame(system);
        double dL = 0.0;
        const double E = Total_Energy(system, state);
        const double dE = (E - E0) / std::fabs(E0);
        Track_Largest(worst_energy, dE);
        if (o.momentum) {
            dL = Momentum_Change(system, L0, state);
            Track_Largest(worst_momentum, dL);
        }
        // The last frame is always printed, and every K-th frame is printed as well. For example,
        // 10 frames with --every 3 print frames 0, 3, 6, 9 and 10.
        if (r == o.frames || (o.every > 0 && r % o.every == 0)) print_row(r, E, dE, dL);
        if (plots) Note_Energy_Error(plot_data, dE);
        if (plots && (r % plot_every == 0 || r == o.frames)) Record_Sample(system, plot_data, state, dE);
        // The clock is read only every 256th frame ((r & 255) == 0) to keep calls rare. The line
        // is rewritten when at least 0.25 s have passed since it was last written.
        if (progress && (r & 255) == 0) {
            const double elapsed = Seconds_Since(start);
            if (elapsed - last_progress >= 0.25) {
                last_progress = elapsed;
                std::fprintf(stderr, "\rframe %lld of %lld (%.0f%%)", r, o.frames,
                             100.0 * static_cast<double>(r) / static_cast<double>(o.frames));
            }
        }
    }
    const bool output_written = Close_Standard_Output("orrery-batch");
    const double wall = Seconds_Since(start);
    // The progress line is blanked only if it was ever written.
    if (progress && last_progress > 0.0) std::fprintf(stderr, "\r%*s\r", 40, "");
    // Adaptive steps are counted as the integrator took them. Fixed steps are frames × steps per
    // frame, where a non-positive steps_per_frame counts as 0.
    const long long steps = system.integrator == INTEGRATOR_ADAPTIVE
                                ? system.adaptive_steps - adaptive_before
                                : o.frames * (system.steps_per_frame > 0 ? system.steps_per_frame : 0);
    std::fprintf(stderr, "orrery-batch: %lld frames, %lld integration steps, %.3f s, %.0f steps/s\n", o.frames, steps,
                 wall, wall > 0 ? static_cast<double>(steps) / wall : 0.0);
    std::fprintf(stderr, "orrery-batch: largest |dE/E0| = %.3g\n", worst_energy);
    // The coarse-step advice goes only with the fixed-step integrator, whose steps the text is
    // about.
    if (worst_energy > Coarse_Step_Energy_Error && system.integrator == INTEGRATOR_YOSHIDA6)
        std::fprintf(stderr,
                     "orrery-batch: the energy strayed by more than %g: the steps are too coarse for a close "
                     "encounter; --integrator adaptive follows it\n",
                     Coarse_Step_Energy_Error);
    if (o.momentum) std::fprintf(stderr, "orrery-batch: largest |dL|/|L0| = %.3g\n", worst_momentum);
    if (o.megno)
        std::fprintf(stderr, "orrery-batch: MEGNO <Y> = %.6g, Lyapunov estimate = %.6g per time unit\n",
                     Megno(system), Lyapunov_Estimate(system));

    int status = output_written ? 0 : 3;
    std::string error;
    if (o.write_path != nullptr) {
        // o.path, the Work File found or the Solar System's description, is passed with the frame
        // count.
        if (Write_Work_File(system, o.write_path, state, o.path, o.frames, "orrery-batch", error) == 0) {
            std::fprintf(stderr, "orrery-batch: wrote %s\n", o.write_path);
        } else {
            std::fprintf(stderr, "orrery-batch: no Work File written: %s\n", error.c_str());
            status = 3;
        }
    }
    if (plots) {
        const char* slash = o.solar_system != nullptr ? nullptr : std::strrchr(o.path, '/');
        // A plot title holds no colon: "the Solar System on 2026-12-17 21h04 UTC".
        std::string title = slash ? slash + 1 : o.path;
        if (o.solar_system != nullptr) {
            // Only the first colon is replaced, the one in the time of day that DATE_MINUTES
            // writes.
            const size_t colon = title.find(':');
            if (colon != std::string::npos) title[colon] = 'h';
        }
        // The time unit is the command line's or, failing that, the Work File's, copied in before
        // the loop; 0 when neither gave one.
        if (Make_Plots(plot_data, o.plot_dir, title.c_str(), o.time_unit_days, error) == 0) {
            std::fprintf(stderr, "orrery-batch: plots in %s: orbits.png, elements.png, energy.png\n", o.plot_dir);
        } else {
            std::fprintf(stderr, "orrery-batch: %s\n", error.c_str());
            status = 3;
        }
    }
    return status;
}
