// The analysis that orrery-batch and the Python module share: the conserved
// quantities and orbital elements of a state (analysis.cpp), the Work File
// writer and files written whole (files.cpp), and the stability maps
// (map.cpp). Nothing here draws or prints: the front ends say what it
// returns, in their own way.
#ifndef ORRERY_ANALYSIS_ANALYSIS_H
#define ORRERY_ANALYSIS_ANALYSIS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "orbits/orbits.h"

// Total_Energy (orbits/orbits.h) is the energy the batch reports.
// Total angular momentum about the origin, the central body included.
void Angular_Momentum(const System& system, const double* state, double L[3]);
// Every body's osculating elements in the system's frame
// (Frame_Relative_States: about the central body where the barycentre
// condition puts it, or about the inner bodies' barycentre for Jacobi) into
// out[1..N]; a body off any ellipse gets what State_To_Elements gives it.
void Physical_Elements(const System& system, const double* state, Orbit_Elements* out);
// Every body's elements in `frame` as a Work File's body lines give them
// (degrees, the mean anomaly) into out[1..N]: barycentric, of the
// coordinates as they stand (mu = m0 + mi); heliocentric and Jacobi, of the
// state relative to the primary (Frame_Relative_States). Returns 0, or the
// first body on neither an ellipse nor a hyperbola.
int Frame_Elements(const System& system, const double* state, int32_t frame, Orbit_Elements* out);

// Writes the state as a Work File whose loading rebuilds it: the elements of
// each body's coordinates as they stand, and the file's names, units and
// textures (written as Open_Beside and Close_Into_Place write); its first
// line says `writer` wrote it. Returns 0; WORK_FILE_NOT_WRITABLE when the state
// is one that no Work File can hold (a body not on an ellipse); or, when the
// file could not be written, the errno of the failure (above 0). A message
// in `error` for either.
enum { WORK_FILE_NOT_WRITABLE = -1 };
int Write_Work_File(const System& system, const char* path, const double* state, const char* source, long long frames,
                    const char* writer, std::string& error);

// A file written whole or not at all: Open_Beside opens a temporary file
// beside `path` (its name in `temporary`), Close_Into_Place closes it and,
// when every write and the close succeeded, renames it to `path`; otherwise
// it removes it, leaving `path` as it was. When `path` is a symbolic link
// the file it leads to is the one written (beside it, renamed onto it) and
// the link stays; a file that is replaced keeps its permissions. A target
// that exists and is no regular file (a FIFO, a device, a terminal) is
// opened and written in place, `temporary` left empty, as programs write to
// a pipe: opening a FIFO waits for its reader. On failure a message in
// `error`, and nullptr with errno set, or the errno of the failure (above 0)
// from Close_Into_Place.
FILE* Open_Beside(const char* path, std::string& temporary, std::string& error);
int Close_Into_Place(FILE* f, const std::string& temporary, const char* path, std::string& error);
// ---- Stability maps (map.cpp) --- ---------------------------------------------
// A grid over one body's initial elements, as a Work File gives them (the
// file's frame, lengths and masses, angles in degrees), each point a system
// of its own measured by MEGNO or by the frames it lasts.
enum Map_Element { MAP_A, MAP_E, MAP_I, MAP_M, MAP_PERI, MAP_NODE, MAP_MASS, MAP_ELEMENTS, MAP_NONE = -1 };
enum Map_Indicator { MAP_MEGNO = 0, MAP_SURVIVAL = 1 };
// How a point ended: all its frames, a body beyond the escape distance, two
// bodies nearer than the encounter factor times their mutual Hill radius (or
// a state no longer finite), its processor time spent, or no orbit at all
// (elements that give none, such as e >= 1).
enum Map_Status { MAP_COMPLETE, MAP_ESCAPE, MAP_ENCOUNTER, MAP_TIME, MAP_INVALID, MAP_STATUSES };
// The encounter factor when none is given: inside the mutual Hill radius.
const double Map_Default_Encounter = 1.0;

struct Map_Definition {
    int body = 1;                  // 1..N
    int x_element = MAP_A;         // along x, the grid's columns
    int y_element = MAP_NONE;      // along y, its rows; MAP_NONE for a scan along x
    std::vector<double> x_values;  // the elements' values, in order
    std::vector<double> y_values;
    int indicator = MAP_MEGNO;
    long long frames = 0;          // per point
    double max_seconds = 0;        // of each point's own processor time; 0: no limit
    double escape = 0;             // from the central body; 0: 100 times the largest initial a
    double encounter = Map_Default_Encounter;  // in mutual Hill radii; 0: no test
    uint64_t seed = 0;             // the points' deviations are drawn from it and their index
    // How often a point looks for its end inside a frame: 0 after every
    // step; n, after every part of the frame's steps divided into n (the
    // last part ending with the frame); 1 only between frames. An end seen
    // inside a frame ends the point at that frame's end: the frame is
    // finished, so that a point that the test between frames ends at the
    // same frame keeps its values and status, bit for bit.
    long long checks = 0;
};

// A point's indicator (MEGNO's <Y> when it ended, or the frames it lasted),
// its status, the frames it made (the frame it ended in, for a point that
// ended early) and the time of its end in the system's time unit: the first
// state at which its end was seen (inside the frame, or at its end), or
// the time of its last frame.
struct Map_Point {
    double value;
    int status;
    long long frames;
    double time;
};

bool Map_Element_From_Word(const std::string& word, int& element);  // a e i M peri node mass
const char* Map_Element_Word(int element);
const char* Map_Status_Word(int status);  // complete escape encounter time invalid
bool Map_Indicator_From_Word(const std::string& word, int& indicator);  // megno survival
const char* Map_Indicator_Word(int indicator);
// Body `text`: a number 1..N or one of the Work File's names; 0 when none.
int Map_Body(const System& system, const std::string& text);
// The unit a length or a mass is shown in, as every plot and the viewer
// show them: au where the system's length unit is known (its lengths times
// length_unit_au), solar masses where its mass unit is; otherwise the Work
// File's own unit (the factor 1).
// Each takes the system's length_unit_au or mass_unit_solar (0: not known).
const char* Length_Unit_Word(double length_unit_au);  // "au" or "Work File length unit"
double Length_Unit_Scale(double length_unit_au);
const char* Mass_Unit_Word(double mass_unit_solar);  // "solar masses" or "Work File mass unit"
double Mass_Unit_Scale(double mass_unit_solar);
// An axis's label, and the factor that turns its values (the Work File's
// units) into the label's, by the rule above: "a (au)", "e", "M (degrees)".
std::string Map_Axis_Label(const System& system, int element);
double Map_Axis_Scale(const System& system, int element);
// The unit a time is shown in, as every plot shows it: days where the time
// unit is known, years where `span` (in time units) is more than 2000 days;
// otherwise the Work File's own unit. `scale` gets the factor from time
// units to it. "days", "years" or "Work File time units".
const char* Time_Unit_Word(double time_unit_days, double span, double& scale);
// The time a frame spans, in the system's time unit.
double Map_Frame_Time(const System& system);
// A span of time in the unit Time_Unit_Word gives it ("365.3 days", "10
// years", "6.283 time units").
std::string Map_Time_Text(const System& system, double time);

// The map's base: a copy of the system's model, elements, step and items,
// with no history and no indicators, from which every point is built.
// nullptr when memory runs out.
System* Map_Base(const System& system);
// The system is a map's base already (no history, no indicators, no frame
// made): Map_Base would copy it unchanged.
bool Map_Is_Base(const System& system);
// The most values an axis has, the most points a map has (columns times
// rows: the points' results alone take 24 bytes each), and the most threads
// a map runs on: more than any machine has cores, since the points only
// compute, and each thread reserves its stack.
const long long Map_Most_Values = 100000, Map_Most_Points = 10000000;
const char Map_Most_Points_Words[] = "10 million points (such as 1000 by 10000, or 3162 by 3162)";
const int Map_Most_Jobs = 4096;
// 0, or -1 with a message: a definition the base can run. The one check of
// a map's arguments: orrery-batch and the Python module both ask it.
int Map_Check(const System& base, const Map_Definition& map, std::string& error);
// 0, or -1 with a message: an axis of `count` values from `start` to `stop`
// (count 1 to Map_Most_Values, both ends finite), called `name` (x, y).
int Map_Check_Axis(const char* name, double start, double stop, long long count, std::string& error);
// 0, or -1 with a message: a grid of `columns` by `rows` values (each 1 or
// more) within Map_Most_Points, checked without overflow.
int Map_Check_Size(long long columns, long long rows, std::string& error);
// `count` values from start to stop, evenly spaced, both ends included: the
// numbers numpy.linspace gives (k * step + start, the last stop itself).
std::vector<double> Map_Grid(double start, double stop, long long count);
long long Map_Points(const Map_Definition& map);  // columns times rows; point k is (k % columns, k / columns)
// Point `index`: its own system, built from the base, run to its end. With
// `cancel` set it stops at the next frame. Status MAP_NO_MEMORY when its
// system could not be built for want of memory (Map_Run runs it again).
enum { MAP_NO_MEMORY = -1 };
Map_Point Map_Run_Point(const System& base, const Map_Definition& map, long long index,
                        const std::atomic<bool>* cancel);
// Points first .. first + count - 1 into out[0 .. count - 1], on `jobs`
// threads (0: one a core; at most Map_Most_Jobs and one a point), the
// calling one among them, each taking the next point when it has finished
// one. `done` counts the points finished, under `lock`, with `changed`
// notified each time; `cancel` stops them all at their next frame. Threads
// that cannot be made (too little memory or address space, too many
// threads) are done without: the map runs on half of those made, leaving
// the memory of the others to the points, with the same bits; a point that
// finds no memory is run again once the other threads are done. Returns the
// threads it ran on, or 0 when a point found no memory even then (its
// status MAP_INVALID).
struct Map_Progress {
    std::mutex lock;
    std::condition_variable changed;
    long long done = 0;
    std::atomic<bool> cancel{false};
};
int Map_Run(const System& base, const Map_Definition& map, long long first, long long count, int jobs,
            Map_Point* out, Map_Progress& progress);
// The points as a table: a header of the axes' elements, the indicator,
// status and frames, then a row a point (x fastest), each number in %.17g.
// `csv`: commas and a header without '#'. `ends`: the indicator as
// Map_Shown_Value gives it, then (for MEGNO) a column last_megno of the
// MEGNO each point had at its end, and a column time of its end.
void Write_Map_Table(FILE* f, const Map_Definition& map, const Map_Point* points, bool csv, bool ends = false);
// A point's indicator as a map shows it: NaN for the MEGNO of a point that
// ended early (its MEGNO at its end says nothing of its regularity), the
// value otherwise.
double Map_Shown_Value(const Map_Definition& map, const Map_Point& point);
// The colours of a MEGNO map, by value from Map_Megno_Low (darkest blue) to
// Map_Megno_High and above (darkest red), regular motion's 2 in blue and
// chaos from about 3 in yellow to red: the gnuplot and the matplotlib
// pictures both use them.
struct Map_Colour {
    double value;
    const char* rgb;  // "#rrggbb"
};
enum { MAP_PALETTE_COLOURS = 6 };
extern const Map_Colour Map_Megno_Palette[MAP_PALETTE_COLOURS];
const double Map_Megno_Low = 1.0, Map_Megno_High = 8.0;
#endif
