// The page's simulation: the desktop's core, orbits, Work File reader and
// GL-free presentation compiled to WebAssembly, behind a few C functions the
// page's JavaScript calls (web/src/simulation.js). One system is shown at a
// time; it is replaced only by one that loaded, so a Work File that cannot
// be read changes nothing. Its frames are played as the desktop plays them
// (presentation/playback.h): time goes backward over the recorded frames
// (and past the start by integrating with the step reversed), and frames are
// made within a budget of the clock, in parts when one frame takes longer
// (see Web_Frames_Within), so that no frame holds the page.
//
// Text comes back as one string of lines joined by '\n', valid until the
// next call that returns text.
#include <emscripten/emscripten.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"
#include "presentation/describe.h"
#include "presentation/labels.h"
#include "presentation/playback.h"
#include "presentation/tga.h"
#include "web/solar_table.h"

namespace {

// The history a page keeps: as many rows as fit in this many doubles (a
// 99-body system records about 6700 frames, the Solar System 80000), so that
// the page's memory stays within what a browser tab is given.
const double History_Doubles = 4.0e6;

System* shown = nullptr;
Playback playback;  // how the shown system's frames are played: the review, the pace, the energy watched
std::string text;  // the last text handed out
std::string message;  // why the last load failed
std::string said;     // what the reader said of the last Work File read, its lines joined by '\n'
std::string warnings;  // the plausibility check's lines of the system shown, joined by '\n'

Solar_Table solar_table;
bool solar_table_read = false;
std::string solar_table_error;

TGA_Image image;

int History_Rows_For(int state_length)
{
    const double rows = History_Doubles / (state_length > 0 ? state_length : 1);
    return rows >= HISTORY_ROWS ? HISTORY_ROWS : static_cast<int>(rows);
}

// Shows a system that loaded, with its states built and its history sized;
// with `check`, the plausibility check's lines of it (its Work File at
// `path`, or nullptr) become the warnings.
int Show(System* fresh, bool check, const char* path)
{
    fresh->history_capacity = History_Rows_For(fresh->state_length);  // before any row is written
    if (fresh->Current_State == nullptr && Build_States(*fresh) == 0) {
        Free_System(fresh);
        message = "out of memory for the state vectors";
        return READ_CONFIG_NO_MEMORY;
    }
    warnings.clear();
    if (check)
        for (const std::string& line : Plausibility_Messages(*fresh, path))
            warnings += (warnings.empty() ? "" : "\n") + line;
    Free_System(shown);
    shown = fresh;
    // Another system: its review, pace, energy and trails' start are its
    // own (its recording may count as many restarts as the one before); the
    // trails' length ([ and ]) is the reader's, kept from system to system.
    const int trail_length = playback.trail_length;
    Reset_Playback(playback);
    playback.trail_length = trail_length;
    message.clear();
    return 0;
}

const double* Drawn_State() { return shown != nullptr ? Playback_State(*shown, playback) : nullptr; }

const char* Hand_Out(const std::vector<std::string>& lines)
{
    text.clear();
    for (size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\n" : "") + lines[i];
    return text.c_str();
}

const char* Hand_Out(const std::string& line)
{
    text = line;
    return text.c_str();
}

// A frame of an enormous steps_per_frame (2,000,000,000 steps take hours)
// would hold the page's only thread: no display, no key, no click until it
// ends. So the page asks for its frames within a budget of the clock, and
// the playback makes them in parts; a frame in progress goes on with the
// next call and the last finished frame is drawn meanwhile. The pace is
// measured on parts long enough for the clock's coarse ticks (a browser
// gives performance.now() in steps of 0.1 ms or more). A call within a
// budget makes at most Call_Pair_Terms pair terms whatever the clock says,
// for a clock that stands still during a task (headless Chromium's virtual
// time).
const double Measured_Ms = 2.0;
const double Call_Pair_Terms = 1 << 22;

double Clock_Seconds() { return emscripten_get_now() / 1000.0; }

// The page's budget of `budget_ms` milliseconds (infinite: whole frames).
Play_Budget Page_Budget(double budget_ms)
{
    Play_Budget budget;
    if (std::isfinite(budget_ms)) {
        budget.seconds = budget_ms / 1000.0;
        budget.pair_terms = Call_Pair_Terms;
    }
    budget.clock = Clock_Seconds;
    budget.measured_seconds = Measured_Ms / 1000.0;
    return budget;
}

// A count of frames from the page (whole numbers to 2^53): a fraction asks
// for one more, as the frames made are counted up to it.
long long Frame_Count(double frames)
{
    if (!(frames > 0.0)) return 0;
    return frames >= 9.0e18 ? LLONG_MAX : static_cast<long long>(std::ceil(frames));
}

}  // namespace

extern "C" {

// ---- Loading ---------------------------------------------------------------------------

// Reads the Work File at `path` (the page writes the built-in and the
// chosen files into its file system) and shows it. 0, or Read_Config's code
// with the reason in Web_Message; either way what the reader said (an item
// it ignored and why) in Web_Said, each line after "orrery: ", as the
// desktop program says it.
EMSCRIPTEN_KEEPALIVE int Web_Load_Work_File(const char* path)
{
    said.clear();
    System* fresh = Create_System(HISTORY_ROWS);
    if (fresh == nullptr) {
        message = "out of memory for the system";
        return READ_CONFIG_NO_MEMORY;
    }
    Work_File_Load load;
    const int result = Find_And_Read_Work_File(*fresh, path, LOOK_UP_NONE, true, load);
    said = Read_Said_Text(load.read, "orrery");
    if (!said.empty()) said.pop_back();  // the last line's '\n'
    if (result != 0) {
        message = Read_Config_Failure(result, nullptr);
        Free_System(fresh);
        return result;
    }
    return Show(fresh, true, path);
}

// The Solar System on DATE (as the desktop reads dates: YYYY-MM-DD,
// YYYY-MM-DDTHH:MM[:SS] UTC, or now) from the compact table at `table_path`.
EMSCRIPTEN_KEEPALIVE int Web_Load_Solar_System(const char* table_path, const char* date)
{
    said.clear();
    if (!solar_table_read) {
        if (Read_Solar_Table(table_path, solar_table, solar_table_error) != 0) {
            message = solar_table_error;
            return EPHEMERIS_NO_DATA;
        }
        solar_table_read = true;
    }
    double jd = 0.0;
    const int read = Parse_Date(date, &jd);
    if (read == DATE_NOT_A_DATE) {
        message = std::string("the date ") + date + ": " + Date_Error_Text(read);
        return read;
    }
    System* fresh = Create_System(HISTORY_ROWS);
    if (fresh == nullptr) {
        message = "out of memory for the system";
        return READ_CONFIG_NO_MEMORY;
    }
    const int result = Solar_System_From_Table(*fresh, solar_table, jd);
    if (result != 0) {
        message = result == EPHEMERIS_OUTSIDE_SPAN ? std::string("the date ") + date + ": " + solar_table.outside_message
                                                   : "the Solar System could not be set up (error " +
                                                         std::to_string(result) + ")";
        Free_System(fresh);
        return result;
    }
    return Show(fresh, true, nullptr);
}

// A system given as its State_Vector: N bodies with masses[0..N] (the
// central body first), state[0..6N], the step and steps per frame. Its
// Initial_State is that state, bit for bit.
EMSCRIPTEN_KEEPALIVE int Web_From_State(int bodies, const double* masses, const double* state, double step,
                                        int steps_per_frame)
{
    said.clear();
    if (bodies < 0 || bodies > MAX_BODIES) {
        message = "a system has 0 to 99 bodies besides the central one, not " + std::to_string(bodies);
        return READ_CONFIG_BAD_COUNT;
    }
    if (steps_per_frame < 0) {
        message = "the steps per frame cannot be negative";
        return READ_CONFIG_BAD_STEPS;
    }
    std::vector<double> radii(bodies + 1, 0.02);
    std::unique_ptr<double[][6]> elements(new double[bodies + 1][6]());  // never read: the state is given
    System_Description d;
    d.bodies = bodies;
    d.step_size = step;
    d.steps_per_frame = steps_per_frame;
    d.masses = masses;
    d.elements = elements.get();
    d.radii = radii.data();
    d.names = nullptr;
    d.time_unit_days = 0.0;
    d.name = "state";
    System* fresh = Create_System(HISTORY_ROWS);
    if (fresh == nullptr) {
        message = "out of memory for the system";
        return READ_CONFIG_NO_MEMORY;
    }
    const int result = Load_System(*fresh, d);
    if (result != 0) {
        char meaning[512];
        Describe_Read_Config_Error(result, meaning, sizeof meaning);
        message = meaning;
        Free_System(fresh);
        return result;
    }
    fresh->history_capacity = History_Rows_For(fresh->state_length);
    if (Build_States(*fresh) == 0) {
        Free_System(fresh);
        message = "out of memory for the state vectors";
        return READ_CONFIG_NO_MEMORY;
    }
    for (int i = 0; i < fresh->state_length; ++i) fresh->Initial_State[i] = fresh->Current_State[i] = state[i];
    return Show(fresh, false, nullptr);  // its elements are none: the state is given
}

EMSCRIPTEN_KEEPALIVE const char* Web_Message() { return message.c_str(); }

// What the reader said of the last Work File read, one line each ("" when
// nothing).
EMSCRIPTEN_KEEPALIVE const char* Web_Said() { return said.c_str(); }

// The plausibility check's lines of the system shown, one a line ("" when
// none or when it was given as a state).
EMSCRIPTEN_KEEPALIVE const char* Web_Warnings() { return warnings.c_str(); }

// ---- Time -----------------------------------------------------------------------------

// The live frame is shown again: the view leaves the past.
EMSCRIPTEN_KEEPALIVE void Web_Go_Live() { End_Review(playback); }

// The integrator of the shown system by its word ("yoshida6", "adaptive"),
// from its next frame on; 0 for another word.
EMSCRIPTEN_KEEPALIVE int Web_Set_Integrator(const char* word)
{
    if (shown == nullptr) return 0;
    return Set_Integrator(*shown, Integrator_Of_Name(word));
}

EMSCRIPTEN_KEEPALIVE const char* Web_Integrator()
{
    return Integrator_Name(shown != nullptr ? shown->integrator : INTEGRATOR_YOSHIDA6);
}

// `frames` frames on from the live state, as orrery-batch advances them
// (a frame in progress is finished first: the same bits); the view leaves
// the past. Whole frames, however long: the page asks for those within a
// budget with Web_Frames_Within. Returns the frames made (counts to 2^53).
EMSCRIPTEN_KEEPALIVE double Web_Advance(double frames)
{
    if (shown == nullptr || !Model_Ready(*shown)) return 0;
    Web_Go_Live();
    return static_cast<double>(Play_Frames(*shown, playback, 1, Frame_Count(frames), Page_Budget(HUGE_VAL)));
}

// Up to `frames` frames on (direction 1) or back (-1) from the frame shown,
// for at most `budget_ms` of the clock (infinite: whole frames): recorded
// frames are shown as they were; frames forward from the live one are
// made; one before the earliest recorded is integrated with the step
// reversed (the integrator is symmetric, so the orbits are retraced).
// Returns the frames made; a frame the budget ended in goes on with the
// next call.
EMSCRIPTEN_KEEPALIVE double Web_Frames_Within(int direction, double frames, double budget_ms)
{
    if (shown == nullptr) return 0;
    const long long made = Play_Frames(*shown, playback, direction, Frame_Count(frames), Page_Budget(budget_ms));
    // The displays (and advance()'s tasks) ask within a budget: the rate
    // shown is measured from them, by the page's clock.
    if (std::isfinite(budget_ms) && Drawn_State() != nullptr)
        Meter_Display(playback.rate_meter, Clock_Seconds(), Drawn_State()[0], shown->history_generation,
                      shown->time_unit_days);
    return static_cast<double>(made);
}

// The steps made of the frame in progress in the direction shown (0 when
// none is), and whether the latest Web_Frames_Within ran out of its budget
// before it had made a whole frame's steps: a frame takes longer than a call.
EMSCRIPTEN_KEEPALIVE double Web_Part_Steps()
{
    return shown != nullptr ? static_cast<double>(Playback_Part_Steps(*shown, playback)) : 0.0;
}
EMSCRIPTEN_KEEPALIVE int Web_Frame_Outlasts_Call()
{
    return shown != nullptr && Frame_Outlasts_Call(*shown, playback) ? 1 : 0;
}

// Frame 0 again: the Initial_State, the recording begun afresh.
EMSCRIPTEN_KEEPALIVE void Web_Back_To_Start()
{
    if (shown != nullptr) Playback_Back_To_Start(*shown, playback);
}

EMSCRIPTEN_KEEPALIVE double Web_Frame()
{
    return shown != nullptr ? static_cast<double>(Playback_Frame(*shown, playback)) : 0.0;
}

// ---- What is drawn --------------------------------------------------------------------

EMSCRIPTEN_KEEPALIVE const double* Web_State() { return Drawn_State(); }
// The drawn State_Vector as orrery-batch prints numbers: one %.17g a line.
EMSCRIPTEN_KEEPALIVE const char* Web_State_Text()
{
    text.clear();
    const double* state = Drawn_State();
    char number[32];
    for (int i = 0; state != nullptr && i < shown->state_length; ++i) {
        std::snprintf(number, sizeof number, "%.17g\n", state[i]);
        text += number;
    }
    return text.c_str();
}
EMSCRIPTEN_KEEPALIVE int Web_State_Length() { return shown != nullptr ? shown->state_length : 0; }
EMSCRIPTEN_KEEPALIVE int Web_Bodies() { return shown != nullptr ? shown->Bodies : 0; }
EMSCRIPTEN_KEEPALIVE double Web_Mass(int j)
{
    return shown != nullptr && j >= 0 && j <= shown->Bodies ? shown->Mass[j] : 0.0;
}
EMSCRIPTEN_KEEPALIVE double Web_Radius(int j)
{
    return shown != nullptr && j >= 1 && j <= shown->Bodies ? shown->Radius_Table[j] : 0.0;
}
// The radius body j is drawn with, sizes enlarged, from an eye at (x, y, z):
// the window's rule (presentation/labels.h) on the drawn state.
EMSCRIPTEN_KEEPALIVE double Web_Enlarged_Radius(int j, double x, double y, double z)
{
    const double* state = Drawn_State();
    if (shown == nullptr || state == nullptr || j < 1 || j > shown->Bodies) return Web_Radius(j);
    const double eye[3] = {x, y, z};
    return Enlarged_Radius(shown->Radius_Table[j], state + 3 * j - 2, eye);
}
// The names placed apart as the window places them (presentation/labels.h),
// on a screen of width x height pixels, y upward: `bodies` holds `count`
// eights (body, distance from the star, x, y, edge, width, above, below),
// `panels` `panel_count` fours (left, bottom, right, top). `out` gets three
// a body, in the order given: 1 and the baseline's start x y where placed,
// else 0 0 0. The number placed.
EMSCRIPTEN_KEEPALIVE int Web_Place_Labels(int count, const double* bodies, int panel_count, const double* panels,
                                          int width, int height, int scale, int* out)
{
    if (count < 0 || panel_count < 0 || (count > 0 && (bodies == nullptr || out == nullptr)) ||
        (panel_count > 0 && panels == nullptr))
        return 0;
    std::vector<Label_Body> given;
    for (int i = 0; i < count; ++i) {
        const double* b = bodies + 8 * i;
        given.push_back({i, b[1], b[2], b[3], b[4], static_cast<int>(b[5]), static_cast<int>(b[6]),
                         static_cast<int>(b[7])});
        out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = 0;
    }
    std::vector<Label_Box> boxes;
    for (int i = 0; i < panel_count; ++i) {
        const double* b = panels + 4 * i;
        boxes.push_back({static_cast<int>(b[0]), static_cast<int>(b[1]), static_cast<int>(b[2]), static_cast<int>(b[3])});
    }
    std::vector<Label_Place> placed;
    Place_Labels(given, boxes, width, height, scale, placed);
    for (const Label_Place& p : placed) {
        out[3 * p.body] = 1;
        out[3 * p.body + 1] = p.x;
        out[3 * p.body + 2] = p.y;
    }
    return static_cast<int>(placed.size());
}
EMSCRIPTEN_KEEPALIVE double Web_Step_Size() { return shown != nullptr ? shown->step_size : 0.0; }
EMSCRIPTEN_KEEPALIVE int Web_Steps_Per_Frame() { return shown != nullptr ? shown->steps_per_frame : 0; }
EMSCRIPTEN_KEEPALIVE double Web_Time_Unit_Days() { return shown != nullptr ? shown->time_unit_days : 0.0; }
EMSCRIPTEN_KEEPALIVE const char* Web_System_Name() { return Hand_Out(shown != nullptr ? shown->system_name : ""); }
EMSCRIPTEN_KEEPALIVE const char* Web_Body_Label(int j)
{
    return Hand_Out(shown != nullptr ? Body_Label(*shown, j) : std::string());
}
EMSCRIPTEN_KEEPALIVE const char* Web_Body_Image(int j)
{
    return Hand_Out(shown != nullptr ? Body_Image(*shown, j) : Place_Image(j));
}
EMSCRIPTEN_KEEPALIVE double Web_System_Reach() { return shown != nullptr ? System_Reach(*shown, Drawn_State()) : 0.2; }

// The recorded frames (rows 0 .. rows - 1, row r the state at frame r) and
// the generation, which changes whenever the recording begins afresh.
EMSCRIPTEN_KEEPALIVE int Web_History_Rows()
{
    if (shown == nullptr || shown->history_stride != shown->state_length) return 0;
    return shown->history_rows;
}
EMSCRIPTEN_KEEPALIVE const double* Web_History_Row(int r)
{
    return shown != nullptr && r >= 0 && r < Web_History_Rows() ? History_Row(*shown, r) : nullptr;
}
EMSCRIPTEN_KEEPALIVE double Web_History_Generation() { return shown != nullptr ? shown->history_generation : -1; }

// ---- Trails ---------------------------------------------------------------------------

// The history rows the trails show, Web_Trail_First() .. Web_Trail_End() - 1
// (up to the frame shown), by the window's rule (Playback_Trail_Rows): none
// when the rows are not readable (Web_History_Rows 0).
namespace {
void Trail_Rows(int& first, int& end)
{
    first = end = 0;
    if (Web_History_Rows() > 0) Playback_Trail_Rows(*shown, playback, first, end);
}
}  // namespace
EMSCRIPTEN_KEEPALIVE int Web_Trail_First()
{
    int first, end;
    Trail_Rows(first, end);
    return first;
}
EMSCRIPTEN_KEEPALIVE int Web_Trail_End()
{
    int first, end;
    Trail_Rows(first, end);
    return end;
}
// [ halves the trails, ] doubles them, c starts them again from the frame shown.
EMSCRIPTEN_KEEPALIVE void Web_Shorten_Trail()
{
    if (shown != nullptr) Shorten_Trail(*shown, playback);
}
EMSCRIPTEN_KEEPALIVE void Web_Lengthen_Trail()
{
    if (shown != nullptr) Lengthen_Trail(*shown, playback);
}
EMSCRIPTEN_KEEPALIVE void Web_Clear_Trail()
{
    if (shown != nullptr) Clear_Trail(*shown, playback);
}

// Body j's osculating orbit about its primary in the system's frame, as
// `count` points (x y z each) into `out`, by the elements' own conversion
// at evenly spaced eccentric anomalies. 0 for an orbit that is not an
// ellipse, which has no closed curve to draw.
EMSCRIPTEN_KEEPALIVE int Web_Orbit_Points(int j, int count, double* out)
{
    const double* state = Drawn_State();
    if (shown == nullptr || state == nullptr || j < 1 || j > shown->Bodies || count < 3) return 0;
    System& s = *shown;
    static double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(s, state, s.element_frame, relative, pair_mu);
    Orbit_Elements elements{};
    if (State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], elements) != 0) return 0;
    double focus[3];
    for (int c = 0; c < 3; ++c) focus[c] = state[Position_Index(j, c)] - relative[j][c];
    const double saved_mu = s.mu;
    s.mu = pair_mu[j];
    for (int k = 0; k < count; ++k) {
        Orbit_Elements at = elements;
        at.anomaly_kind = ECCENTRIC_ANOMALY;
        at.Mean = 360.0 * k / count;
        double body[7];
        Elements_To_State(s, at, body);
        for (int c = 0; c < 3; ++c) out[3 * k + c] = focus[c] + body[1 + c];
    }
    s.mu = saved_mu;
    return count;
}

// ---- Words ------------------------------------------------------------------------------

// The displays a frame took of late, when the page runs slower than a
// frame a display (a rate in days a second): the state text says so.
static int displays_per_frame = 1;
EMSCRIPTEN_KEEPALIVE void Web_Set_Displays_Per_Frame(int displays) { displays_per_frame = displays > 1 ? displays : 1; }

// The view from a body, for the state text: the body the eye stands on (0
// none) and the one it looks at (0 the star, -1 a free look).
static int standing_body = 0, looked_at_body = 0;
EMSCRIPTEN_KEEPALIVE void Web_Set_Standing(int standing, int looked_at)
{
    standing_body = standing;
    looked_at_body = looked_at;
}

// The body a name (in any case) or a number names, as the desktop's --from
// and --toward take it: 0 the star, 1..N, -1 none.
EMSCRIPTEN_KEEPALIVE int Web_Body_Of_Name(const char* text)
{
    return shown != nullptr ? Body_Of_Name(*shown, text) : -1;
}

// Whether the page draws the bodies enlarged (z), for the state text to say.
static int sizes_enlarged = 0;
EMSCRIPTEN_KEEPALIVE void Web_Set_Sizes_Enlarged(int on) { sizes_enlarged = on != 0; }

// The state text (t) with the page's own facts.
EMSCRIPTEN_KEEPALIVE const char* Web_Describe_State(int paused, int backward, int frames_per_display,
                                                    int frames_made, double frames_drawn_per_second,
                                                    double camera_step, int trails_on, int followed_body)
{
    if (shown == nullptr) return Hand_Out("no system loaded");
    View_Facts facts;
    facts.frame = static_cast<long long>(Web_Frame());
    facts.paused = paused != 0;
    facts.backward = backward != 0;
    facts.frames_per_display = frames_per_display;
    facts.displays_per_frame = displays_per_frame;
    facts.frames_made = frames_made;
    facts.frames_drawn_per_second = frames_drawn_per_second;
    facts.measured_days_per_second = Metered_Days_Per_Second(playback.rate_meter, Clock_Seconds());
    facts.camera_step = static_cast<float>(camera_step);
    facts.trails_on = trails_on != 0;
    facts.followed_body = followed_body;
    facts.standing_body = standing_body;
    facts.looked_at_body = looked_at_body;
    facts.sizes_enlarged = sizes_enlarged != 0;
    facts.largest_energy_error = Watched_Energy_Error(playback.energy_watch, *shown);
    std::vector<std::string> lines;
    Describe_State(*shown, Drawn_State(), facts, lines);
    return Hand_Out(lines);
}

// The time rate in the state text's words ("23.3 days a second"), "" for a
// file without a time unit: for the page's bar beside the rate buttons. With
// `measured`, the rate measured from the frames the displays showed while
// they run; else, or paused, or in the first second, what
// `frames_per_display` would run at `frames_drawn_per_second` (the bar's
// asked rate is given so, as the rate it keeps to).
EMSCRIPTEN_KEEPALIVE const char* Web_Rate_Text(int frames_per_display, double frames_drawn_per_second, int measured)
{
    if (shown == nullptr) return Hand_Out("");
    View_Facts facts;
    facts.frames_per_display = frames_per_display;
    facts.frames_made = frames_per_display;
    facts.frames_drawn_per_second = frames_drawn_per_second;
    if (measured != 0) facts.measured_days_per_second = Metered_Days_Per_Second(playback.rate_meter, Clock_Seconds());
    return Hand_Out(Rate_Text(*shown, facts));
}

EMSCRIPTEN_KEEPALIVE const char* Web_Describe_Body(int j)
{
    std::vector<std::string> lines;
    if (shown != nullptr) Describe_Body(*shown, Drawn_State(), j, lines);
    return Hand_Out(lines);
}

EMSCRIPTEN_KEEPALIVE const char* Web_Help()
{
    // The desktop's keys, the sizes' and those of the view from a body among them, before
    // its mouse lines (the page says its own).
    std::vector<std::string> lines, view_from, sizes;
    Help_Lines(lines);
    Sizes_Help_Lines(sizes);
    View_From_Help_Lines(view_from);
    view_from.insert(view_from.begin(), sizes.begin(), sizes.end());
    std::vector<std::string>::iterator mouse = lines.begin();
    while (mouse != lines.end() && *mouse != "Mouse") ++mouse;
    lines.insert(mouse, view_from.begin(), view_from.end());
    return Hand_Out(lines);
}

// The scale bar for `pixels_per_unit` pixels a model length at most
// `max_pixels` long: its length in model units (0: none), its label in Web_Text.
EMSCRIPTEN_KEEPALIVE double Web_Scale_Bar(double pixels_per_unit, double max_pixels)
{
    std::string label;
    const double length = shown != nullptr ? Scale_Bar(*shown, pixels_per_unit, max_pixels, label) : 0.0;
    Hand_Out(label);
    return length;
}

EMSCRIPTEN_KEEPALIVE const char* Web_Text() { return text.c_str(); }

// The date of simulated time t in the state text's words, "" without one.
EMSCRIPTEN_KEEPALIVE const char* Web_Date_Of(double t)
{
    double jd = 0.0;
    char date[DATE_TEXT_SIZE] = "";
    if (shown != nullptr && Simulated_Date(*shown, t, &jd)) Format_Date(jd, DATE_MINUTES, date, sizeof date);
    return Hand_Out(date);
}

// ---- Images ---------------------------------------------------------------------------

// Decodes the TGA at `path` with the desktop's decoder: its RGBA pixels,
// bottom row first, Web_Image_Width by Web_Image_Height; nullptr when it
// cannot be read (the reason in Web_Message).
EMSCRIPTEN_KEEPALIVE const unsigned char* Web_Decode_Image(const char* path)
{
    image = TGA_Image();
    const int result = Decode_TGA(path, image);
    if (result != TGA_OK && result != TGA_ERROR_TRUNCATED) {
        message = std::string(path) + ": " + TGA_Error_Text(result);
        return nullptr;
    }
    if (image.pixel_size == 3) {  // to RGBA, opaque
        std::vector<unsigned char> rgba(static_cast<size_t>(image.width) * image.height * 4);
        for (size_t p = 0, q = 0; p < image.pixels.size(); p += 3, q += 4) {
            rgba[q] = image.pixels[p];
            rgba[q + 1] = image.pixels[p + 1];
            rgba[q + 2] = image.pixels[p + 2];
            rgba[q + 3] = 255;
        }
        image.pixels.swap(rgba);
        image.pixel_size = 4;
    }
    return image.pixels.data();
}
EMSCRIPTEN_KEEPALIVE int Web_Image_Width() { return image.width; }
EMSCRIPTEN_KEEPALIVE int Web_Image_Height() { return image.height; }

}  // extern "C"
