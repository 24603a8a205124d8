// The page's simulation: the desktop's core, orbits, Work File reader and
// GL-free viewer words compiled to WebAssembly, behind a few C functions the
// page's JavaScript calls (web/src/simulation.js). One system is shown at a
// time; it is replaced only by one that loaded, so a Work File that cannot
// be read changes nothing. Time goes backward over the recorded frames (and
// past the start by integrating with the step reversed), as on the desktop.
// Frames are made within a budget of the clock, in parts when one frame
// takes longer (see Web_Frames_Within), so that no frame holds the page.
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
#include "viewer/describe.h"
#include "viewer/tga.h"
#include "web/solar_table.h"

namespace {

// The history a page keeps: as many rows as fit in this many doubles (a
// 99-body system records about 6700 frames, the Solar System 80000), so that
// the page's memory stays within what a browser tab is given.
const double History_Doubles = 4.0e6;

System* shown = nullptr;
Energy_Watch energy_watch;  // the largest energy error of the shown system's run
std::string text;  // the last text handed out
std::string message;  // why the last load failed
std::string warnings;  // the plausibility check's lines of the system shown, joined by '\n'

// Time backward: the frame shown when it is not the live one, and the state
// there when no recorded row holds it (before the start).
bool reviewing = false;
long long review_frame = 0;
long long review_generation = -1;
std::vector<double> review_state;
// An integrated frame of the review in the making: its state so far, the
// steps made of it and their direction (0 when none is in progress).
std::vector<double> review_work;
long long review_steps = 0;
int review_direction = 0;
// With the adaptive steps: their memory through the frame and its end time.
std::vector<double> review_memory;
double review_end = 0.0;

// The pace of the shown system's steps (steps a millisecond, 0 until
// measured), the next part's size while it is not known, and what the
// latest Web_Frames_Within did.
double steps_per_ms = 0.0;
long long guessed_part = 1;
double last_steps = 0.0;
bool last_out_of_time = false;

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
    reviewing = false;
    review_state.clear();
    review_direction = 0;
    steps_per_ms = 0.0;  // another system, another pace
    guessed_part = 1;
    message.clear();
    return 0;
}

const double* Live_State()
{
    if (shown == nullptr) return nullptr;
    return shown->frames_since_start > 0 ? shown->Next_State : shown->Current_State;
}

const double* Recorded_State(long long f)
{
    const System& s = *shown;
    if (f == s.frames_since_start) return Live_State();
    if (f >= 0 && f < s.history_rows && s.history_stride == s.state_length) return History_Row(s, static_cast<int>(f));
    return nullptr;
}

bool Review_Current()
{
    if (reviewing && (shown == nullptr || review_generation != shown->history_generation)) {
        reviewing = false;
        review_direction = 0;
    }
    return reviewing;
}

const double* Drawn_State()
{
    if (shown == nullptr) return nullptr;
    if (Review_Current()) {
        const double* recorded = Recorded_State(review_frame);
        if (recorded != nullptr) return recorded;
        if (static_cast<int>(review_state.size()) == shown->state_length) return review_state.data();
    }
    return Live_State();
}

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
// they are made in parts (the core's Advance_Frame_Part: the steps and the
// bits of whole frames); a frame in progress goes on with the next call and
// the last finished frame is drawn meanwhile. The parts are sized from the
// pace measured on a part long enough for the clock's coarse ticks (a
// browser gives performance.now() in steps of 0.1 ms or more); until then
// they double from one step. A call within a budget makes at most
// Call_Pair_Terms pair terms whatever the clock says, for a clock that
// stands still during a task (headless Chromium's virtual time).
const double Measured_Ms = 2.0;
const double Call_Pair_Terms = 1 << 22;

double Pair_Terms(const System& s) { return static_cast<double>(s.Bodies + 1) * (s.Bodies + 1); }

long long Part_Steps(const System& s, double ms_left, bool bounded)
{
    if (!bounded) return LLONG_MAX;
    double steps = steps_per_ms > 0.0 ? ms_left * steps_per_ms : static_cast<double>(guessed_part);
    const double most = Call_Pair_Terms / Pair_Terms(s);
    if (steps > most) steps = most;
    return steps < 1.0 ? 1 : static_cast<long long>(steps);
}

void Learn_Pace(long long asked, long long made, double ms)
{
    if (ms >= Measured_Ms) steps_per_ms = made / ms;
    else if (steps_per_ms == 0.0 && made == asked && asked < LLONG_MAX / 2) guessed_part = 2 * asked;
}

// `steps` steps (at most) of the review's frame in progress toward
// review_frame + direction, begun from the frame shown when none is: the
// steps made; `finished` when the frame is complete, which is then shown.
long long Review_Part(System& s, int direction, long long steps, bool& finished)
{
    if (review_direction != direction) {
        const double* from = Drawn_State();
        review_work.assign(from, from + s.state_length);
        review_steps = 0;
        review_direction = direction;
        // The adaptive steps start from no memory and end at the frame's
        // other end.
        if (s.integrator == INTEGRATOR_ADAPTIVE) {
            review_memory.assign(static_cast<size_t>(Adaptive_Memory_Length(s.state_length)), 0.0);
            review_end = Frame_End_Time(s, review_work[0], direction);
        }
    }
    long long now = 0;
    if (s.integrator == INTEGRATOR_ADAPTIVE) {
        now = Adaptive_Advance(s, review_work.data(), nullptr, review_memory.data(), review_end, steps > 0 ? steps : 1);
        review_steps = review_steps + now;
        finished = review_work[0] == review_end || !std::isfinite(review_end);
    } else {
        const long long left = s.steps_per_frame - review_steps;
        now = steps < left ? steps : left;
        Integrator_Steps(s, review_work.data(), now, direction > 0 ? s.step_size : -s.step_size);
        review_steps = review_steps + now;
        finished = review_steps >= s.steps_per_frame;
    }
    if (finished) {
        review_state.swap(review_work);
        review_frame = review_frame + direction;
        review_direction = 0;
    }
    return now;
}

}  // namespace

extern "C" {

// ---- Loading ---------------------------------------------------------------------------

// Reads the Work File at `path` (the page writes the built-in and the
// chosen files into its file system) and shows it. 0, or Read_Config's code
// with the reason in Web_Message (what the reader said on standard error
// the page has captured).
EMSCRIPTEN_KEEPALIVE int Web_Load_Work_File(const char* path)
{
    program_invocation_short_name = const_cast<char*>("orrery");
    System* fresh = Create_System(HISTORY_ROWS);
    if (fresh == nullptr) {
        message = "out of memory for the system";
        return READ_CONFIG_NO_MEMORY;
    }
    const int result = Read_Config_Keeping(*fresh, path, fresh->Element_Table);
    if (result != 0) {
        char meaning[512];
        Describe_Read_Config_Error(result, meaning, sizeof meaning);
        message = "Read_Config error " + std::to_string(result) + ": " + meaning;
        Free_System(fresh);
        return result;
    }
    return Show(fresh, true, path);
}

// The Solar System on DATE (as the desktop reads dates: YYYY-MM-DD,
// YYYY-MM-DDTHH:MM[:SS] UTC, or now) from the compact table at `table_path`.
EMSCRIPTEN_KEEPALIVE int Web_Load_Solar_System(const char* table_path, const char* date)
{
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

// The plausibility check's lines of the system shown, one a line ("" when
// none or when it was given as a state).
EMSCRIPTEN_KEEPALIVE const char* Web_Warnings() { return warnings.c_str(); }

// ---- Time -----------------------------------------------------------------------------

// The live frame is shown again: the view leaves the past.
EMSCRIPTEN_KEEPALIVE void Web_Go_Live()
{
    reviewing = false;
    review_direction = 0;
}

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
    double made = 0;
    while (made < frames && Advance_Frame_Part(*shown, LLONG_MAX) == 1) {
        Watch_Energy(energy_watch, *shown, shown->Current_State);
        made = made + 1;
    }
    return made;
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
    last_steps = 0.0;
    last_out_of_time = false;
    if (shown == nullptr || !Model_Ready(*shown)) return 0;
    System& s = *shown;
    const bool bounded = std::isfinite(budget_ms);
    const double start = emscripten_get_now();
    double now = start, terms = 0.0, made = 0.0;
    while (made < frames) {
        if (!Review_Current() && direction < 0) {
            reviewing = true;
            review_frame = s.frames_since_start;
            review_generation = s.history_generation;
            review_direction = 0;
        }
        if (Review_Current() && direction > 0 && review_frame == s.frames_since_start) reviewing = false;
        const long long asked = Part_Steps(s, budget_ms - (now - start), bounded);
        long long stepped = 0;
        bool finished = false;
        if (!Review_Current()) {
            const long long before = Frame_Part_Steps_Done(s), adaptive_before = s.adaptive_steps;
            const int result = Advance_Frame_Part(s, asked);
            if (result < 0) break;
            finished = result == 1;
            if (finished) Watch_Energy(energy_watch, s, s.Current_State);
            // The adaptive steps count their own steps, however many a frame takes.
            if (s.integrator == INTEGRATOR_ADAPTIVE) stepped = s.adaptive_steps - adaptive_before;
            else stepped = (finished ? s.steps_per_frame : Frame_Part_Steps_Done(s)) - before;
        } else {
            const long long next = review_frame + (direction > 0 ? 1 : -1);
            if (Recorded_State(next) != nullptr) {
                review_frame = next;
                review_state.clear();
                review_direction = 0;
                made = made + 1;
                continue;
            }
            if (s.steps_per_frame <= 0 || s.integrator_length != s.state_length) break;
            stepped = Review_Part(s, direction > 0 ? 1 : -1, asked, finished);
        }
        const double before = now;
        now = emscripten_get_now();
        Learn_Pace(asked, stepped, now - before);
        last_steps = last_steps + static_cast<double>(stepped);
        terms = terms + (stepped > 0 ? static_cast<double>(stepped) : 1.0) * Pair_Terms(s);
        if (finished) made = made + 1;
        if (bounded && made < frames && (now - start >= budget_ms || terms >= Call_Pair_Terms)) {
            last_out_of_time = true;
            break;
        }
    }
    return made;
}

// The steps made of the frame in progress in the direction shown (0 when
// none is), and whether the latest Web_Frames_Within ran out of its budget
// before it had made a whole frame's steps: a frame takes longer than a call.
EMSCRIPTEN_KEEPALIVE double Web_Part_Steps()
{
    if (shown == nullptr) return 0;
    if (Review_Current()) return review_direction != 0 ? static_cast<double>(review_steps) : 0.0;
    return Frame_Part_In_Progress(*shown) ? static_cast<double>(Frame_Part_Steps_Done(*shown)) : 0.0;
}
EMSCRIPTEN_KEEPALIVE int Web_Frame_Outlasts_Call()
{
    return shown != nullptr && last_out_of_time && last_steps < shown->steps_per_frame ? 1 : 0;
}

// Frame 0 again: the Initial_State, the recording begun afresh.
EMSCRIPTEN_KEEPALIVE void Web_Back_To_Start()
{
    if (shown == nullptr || shown->Initial_State == nullptr || shown->Current_State == nullptr) return;
    for (int i = 0; i < shown->state_length; ++i) shown->Current_State[i] = shown->Initial_State[i];
    Reset_History(*shown);
    reviewing = false;
    review_state.clear();
    review_direction = 0;
}

EMSCRIPTEN_KEEPALIVE double Web_Frame()
{
    if (shown == nullptr) return 0.0;
    return static_cast<double>(Review_Current() ? review_frame : shown->frames_since_start);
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
    facts.camera_step = static_cast<float>(camera_step);
    facts.trails_on = trails_on != 0;
    facts.followed_body = followed_body;
    facts.largest_energy_error = Watched_Energy_Error(energy_watch, *shown);
    std::vector<std::string> lines;
    Describe_State(*shown, Drawn_State(), facts, lines);
    return Hand_Out(lines);
}

// The time rate in the state text's words ("23.3 days a second"), "" for a
// file without a time unit: for the page's bar beside the rate buttons.
EMSCRIPTEN_KEEPALIVE const char* Web_Rate_Text(int frames_per_display, double frames_drawn_per_second)
{
    if (shown == nullptr) return Hand_Out("");
    View_Facts facts;
    facts.frames_per_display = frames_per_display;
    facts.frames_made = frames_per_display;
    facts.frames_drawn_per_second = frames_drawn_per_second;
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
    std::vector<std::string> lines;
    Help_Lines(lines);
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
