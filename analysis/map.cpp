// Stability maps: a grid over one body's initial elements, each point a
// system of its own run for a number of frames and measured by a chaos
// indicator (MEGNO) or by how long it lasts. orrery-batch --map and the
// Python module's stability_map both run them here, so a point has the
// same bits whatever runs it: the point's system is built from the map's
// base and its own index alone (its deviation's seed too), and shares
// nothing with the others, so that points go to threads, processes or
// machines in any order.
//
// A point ends early, with its status, when a body goes farther from the
// central body than the escape distance, when two bodies come nearer than
// the encounter factor times their mutual Hill radius (or the state stops
// being finite, as a collision makes it), or after max_seconds of its own
// processor time (its thread's, so that the others' load does not count).
// The tests are made after every step by default (a body may pass through
// a planet's Hill sphere, or out and back, between two frames), or after
// every part of a frame that the map asks for; an end seen inside a frame
// ends the point once that frame is finished, so that where the test
// between frames finds the end at the same frame the point keeps its
// bits. The clock is read inside long frames too. A point that ends never
// holds up the others.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "core/core.h"
#include "scenario/scenario.h"


namespace {

const char* const Element_Words[MAP_ELEMENTS] = {"a", "e", "i", "M", "peri", "node", "mass"};
const char* const Status_Words[MAP_STATUSES] = {"complete", "escape", "encounter", "time", "invalid"};

// Steps between two looks at a point's clock inside a frame.
const long long Clock_Steps = 4096;

double Thread_Seconds()
{
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A point's seed from the map's and its index (SplitMix64's finaliser), so
// that neighbouring points have unrelated deviations.
uint64_t Point_Seed(uint64_t seed, long long index)
{
    uint64_t z = seed + 0x9E3779B97F4A7C15ull * (static_cast<uint64_t>(index) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Sets one element of body j's record, as a Work File gives it (degrees,
// the file's lengths), or its mass.
bool Set_Element(System& s, int j, int element, double value)
{
    if (element == MAP_MASS) {
        if (!(value >= 0)) return false;
        double masses[MAX_TABLE_ENTRIES];
        for (int k = 0; k <= s.Bodies; ++k) masses[k] = s.Mass[k];
        masses[j] = value;
        if (Setup_Bodies(s, s.Bodies, masses) == 0) return false;
        s.work_masses[j] = value;
        return true;
    }
    Orbit_Elements& e = s.Element_Table[j];
    const double angle = e.in_degrees != 0 ? value : value * Degrees_To_Radians;
    switch (element) {
    case MAP_A: e.Sema = e.in_degrees != 0 ? value : value / s.length_unit; break;
    case MAP_E: e.Ecce = value; break;
    case MAP_I: e.Incl = angle; break;
    case MAP_M:
        e.Mean = angle;
        e.anomaly_kind = MEAN_ANOMALY;
        break;
    case MAP_PERI: e.omeg = angle; break;
    case MAP_NODE: e.Omeg = angle; break;
    default: return false;
    }
    return true;
}

// Body j's initial semi-major axis in model lengths.
double Initial_A(const System& s, int j)
{
    const Orbit_Elements& e = s.Element_Table[j];
    return std::fabs(e.in_degrees != 0 ? e.Sema / s.length_unit : e.Sema);
}

// What the tests after each frame compare with: squared distances.
struct Ends {
    double escape_square;
    std::vector<double> pair_square;  // (i, j), i < j, by i * (N + 1) + j; 0: no test
    struct Pair {
        int i, j;
        double square;
    };
    std::vector<Pair> pairs;  // those tested (a pair of test bodies has no Hill radius)
};

Ends Ends_Of(const System& s, const Map_Definition& map)
{
    const int N = s.Bodies;
    Ends ends;
    double largest = 0.0;
    for (int j = 1; j <= N; ++j) largest = std::fmax(largest, Initial_A(s, j));
    const double escape = map.escape > 0 ? map.escape : 100.0 * largest;
    ends.escape_square = escape * escape;
    ends.pair_square.assign(static_cast<size_t>((N + 1) * (N + 1)), 0.0);
    if (map.encounter > 0)
        for (int i = 1; i <= N; ++i)
            for (int j = i + 1; j <= N; ++j) {
                const double hill =
                    std::cbrt((s.Mass[i] + s.Mass[j]) / (3.0 * s.Mass[0])) * 0.5 * (Initial_A(s, i) + Initial_A(s, j));
                const double d = map.encounter * hill;
                ends.pair_square[static_cast<size_t>(i * (N + 1) + j)] = d * d;
                if (d * d > 0) ends.pairs.push_back(Ends::Pair{i, j, d * d});
            }
    return ends;
}

// MAP_COMPLETE, or why the point ends at `state` (a frame's, or a state
// inside one: the same layout).
int End_Status(const System& s, const double* state, const Ends& ends)
{
    const int N = s.Bodies;
    double x0[3], v0[3];
    Central_Body_State(s, state, x0, v0);
    for (int k = 0; k < s.state_length; ++k)
        if (!std::isfinite(state[k])) return MAP_ENCOUNTER;
    for (int j = 1; j <= N; ++j) {
        const double* x = state + Position_Index(j, 0);
        const double d0 = x[0] - x0[0], d1 = x[1] - x0[1], d2 = x[2] - x0[2];
        if (d0 * d0 + d1 * d1 + d2 * d2 > ends.escape_square) return MAP_ESCAPE;
    }
    for (int i = 1; i <= N; ++i)
        for (int j = i + 1; j <= N; ++j) {
            const double limit = ends.pair_square[static_cast<size_t>(i * (N + 1) + j)];
            if (limit <= 0) continue;
            const double* a = state + Position_Index(i, 0);
            const double* b = state + Position_Index(j, 0);
            const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
            if (d0 * d0 + d1 * d1 + d2 * d2 < limit) return MAP_ENCOUNTER;
        }
    return MAP_COMPLETE;
}

// The look after a step inside a frame, made often, so made cheaply: the
// distances End_Status compares, from the positions alone (the central body
// placed as Central_Body_State places it, with its bits); where one is not
// finite, beyond the escape distance or within an encounter, End_Status
// itself says why. A velocity that is no longer finite beside finite
// positions is seen a step later, when the positions are not finite either.
int Look_Status(const System& s, const double* state, const Ends& ends)
{
    const int N = s.Bodies;
    const double* const Mass = s.Mass;
    double x0[3];
    for (int c = 0; c < 3; ++c) {
        double sum = 0.0;
        for (int j = 1; j <= N; ++j) sum = sum + Mass[j] * state[Position_Index(j, c)];
        x0[c] = (-sum) / Mass[0];
    }
    for (int j = 1; j <= N; ++j) {
        const double* x = state + Position_Index(j, 0);
        const double d0 = x[0] - x0[0], d1 = x[1] - x0[1], d2 = x[2] - x0[2];
        if (!(d0 * d0 + d1 * d1 + d2 * d2 <= ends.escape_square)) return End_Status(s, state, ends);
    }
    for (const Ends::Pair& p : ends.pairs) {
        const double* a = state + Position_Index(p.i, 0);
        const double* b = state + Position_Index(p.j, 0);
        const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
        if (d0 * d0 + d1 * d1 + d2 * d2 < p.square) return End_Status(s, state, ends);
    }
    return MAP_COMPLETE;
}

double Value_Of(const System& s, const Map_Definition& map, long long frames)
{
    return map.indicator == MAP_MEGNO ? Megno(s) : static_cast<double>(frames);
}

}  // namespace

const Map_Colour Map_Megno_Palette[MAP_PALETTE_COLOURS] = {
    {1.0, "#313695"}, {2.0, "#4575b4"}, {2.6, "#abd9e9"}, {3.5, "#fee090"}, {5.0, "#f46d43"}, {8.0, "#a50026"}};

bool Map_Element_From_Word(const std::string& word, int& element)
{
    for (int k = 0; k < MAP_ELEMENTS; ++k)
        if (word == Element_Words[k]) {
            element = k;
            return true;
        }
    return false;
}

const char* Map_Element_Word(int element)
{
    return element >= 0 && element < MAP_ELEMENTS ? Element_Words[element] : "";
}

const char* Map_Status_Word(int status) { return status >= 0 && status < MAP_STATUSES ? Status_Words[status] : ""; }

const char* Map_Indicator_Word(int indicator) { return indicator == MAP_SURVIVAL ? "survival" : "megno"; }

bool Map_Indicator_From_Word(const std::string& word, int& indicator)
{
    if (word == "megno") indicator = MAP_MEGNO;
    else if (word == "survival") indicator = MAP_SURVIVAL;
    else return false;
    return true;
}

int Map_Body(const System& s, const std::string& text)
{
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    if (!text.empty() && *end == '\0') return number >= 1 && number <= s.Bodies ? static_cast<int>(number) : 0;
    if (s.names_given)
        for (int j = 1; j <= s.Bodies; ++j)
            if (text == s.Body_Names[j]) return j;
    return 0;
}

const char* Length_Unit_Word(double length_unit_au) { return length_unit_au > 0 ? "au" : "Work File length unit"; }

double Length_Unit_Scale(double length_unit_au) { return length_unit_au > 0 ? length_unit_au : 1.0; }

const char* Mass_Unit_Word(double mass_unit_solar) { return mass_unit_solar > 0 ? "solar masses" : "Work File mass unit"; }

double Mass_Unit_Scale(double mass_unit_solar) { return mass_unit_solar > 0 ? mass_unit_solar : 1.0; }

std::string Map_Axis_Label(const System& s, int element)
{
    switch (element) {
    case MAP_A: return std::string("a (") + Length_Unit_Word(s.length_unit_au) + ")";
    case MAP_E: return "e";
    case MAP_MASS: return std::string("mass (") + Mass_Unit_Word(s.mass_unit_solar) + ")";
    default: return std::string(Map_Element_Word(element)) + " (degrees)";
    }
}

double Map_Axis_Scale(const System& s, int element)
{
    return element == MAP_A ? Length_Unit_Scale(s.length_unit_au) : element == MAP_MASS ? Mass_Unit_Scale(s.mass_unit_solar) : 1.0;
}

double Map_Frame_Time(const System& s) { return s.step_size * static_cast<double>(s.steps_per_frame); }

const char* Time_Unit_Word(double time_unit_days, double span, double& scale)
{
    scale = 1.0;
    if (!(time_unit_days > 0)) return "Work File time units";
    scale = time_unit_days;
    if (!(std::fabs(span) * time_unit_days > 2000)) return "days";
    scale = time_unit_days / 365.25;
    return "years";
}

std::string Map_Time_Text(const System& s, double time)
{
    double scale = 1.0;
    const char* word = Time_Unit_Word(s.time_unit_days, time, scale);
    char text[64];
    std::snprintf(text, sizeof text, "%.4g %s", time * scale, s.time_unit_days > 0 ? word : "time units");
    return text;
}

System* Map_Base(const System& system)
{
    System* base = Copy_System(system);
    if (base == nullptr) return nullptr;
    Stop_Chaos_Indicators(*base);
    Reset_History(*base);
    base->history_capacity = 0;
    return base;
}

bool Map_Is_Base(const System& s)
{
    return s.Variation == nullptr && s.history_capacity == 0 && s.history_rows == 0 && s.frames_since_start == 0 &&
           s.part_steps_done < 0;
}

int Map_Check(const System& base, const Map_Definition& map, std::string& error)
{
    if (!Model_Ready(base) || base.Bodies < 1) {
        error = "the system has no bodies to map";
        return -1;
    }
    if (map.body < 1 || map.body > base.Bodies) {
        error = "the body must be 1 to " + std::to_string(base.Bodies) + " (or one of the Work File's names)";
        return -1;
    }
    if (map.x_element < 0 || map.x_element >= MAP_ELEMENTS || map.x_values.empty() ||
        (map.y_element != MAP_NONE && (map.y_element < 0 || map.y_element >= MAP_ELEMENTS || map.y_values.empty()))) {
        error = "each axis needs an element (a e i M peri node mass) and at least one value";
        return -1;
    }
    if (map.y_element == map.x_element) {
        error = "the two axes must be different elements";
        return -1;
    }
    if (Map_Check_Size(static_cast<long long>(map.x_values.size()),
                       map.y_element == MAP_NONE ? 1 : static_cast<long long>(map.y_values.size()), error) != 0)
        return -1;
    if (map.frames < 1) {
        error = "a point needs at least one frame";
        return -1;
    }
    if (map.indicator != MAP_MEGNO && map.indicator != MAP_SURVIVAL) {
        error = "the indicator is megno or survival";
        return -1;
    }
    if (std::isnan(map.max_seconds) || map.max_seconds < 0 || std::isnan(map.escape) || map.escape < 0 ||
        std::isnan(map.encounter) || map.encounter < 0) {
        error = "max_seconds, escape and encounter are numbers of 0 or more (0: the default, or none)";
        return -1;
    }
    if (map.checks < 0) {
        error = "checks is a whole number of looks a frame, 0 (after every step) or more";
        return -1;
    }
    return 0;
}

int Map_Check_Axis(const char* name, double start, double stop, long long count, std::string& error)
{
    if (count < 1 || count > Map_Most_Values) {
        error = std::string(name) + "'s count must be a whole number, 1 to " + std::to_string(Map_Most_Values);
        return -1;
    }
    if (!std::isfinite(start) || !std::isfinite(stop)) {
        error = std::string(name) + "'s start and stop must be finite numbers";
        return -1;
    }
    return 0;
}

int Map_Check_Size(long long columns, long long rows, std::string& error)
{
    if (columns >= 1 && rows >= 1 && columns <= Map_Most_Points / rows) return 0;
    error = "a map has at most " + std::string(Map_Most_Points_Words) + ", not " + std::to_string(columns) + " by " +
            std::to_string(rows);
    return -1;
}

std::vector<double> Map_Grid(double start, double stop, long long count)
{
    std::vector<double> values(static_cast<size_t>(count > 0 ? count : 0));
    if (count == 1) values[0] = start;
    if (count <= 1) return values;
    const double divisions = static_cast<double>(count - 1), delta = stop - start, step = delta / divisions;
    for (long long k = 0; k < count; ++k) {
        const double at = static_cast<double>(k);
        values[static_cast<size_t>(k)] = (step == 0 ? (at / divisions) * delta : at * step) + start;
    }
    values[static_cast<size_t>(count - 1)] = stop;
    return values;
}

long long Map_Points(const Map_Definition& map)
{
    const long long rows = map.y_element == MAP_NONE ? 1 : static_cast<long long>(map.y_values.size());
    return rows * static_cast<long long>(map.x_values.size());
}

Map_Point Map_Run_Point(const System& base, const Map_Definition& map, long long index,
                        const std::atomic<bool>* cancel)
{
    const double started = Thread_Seconds();
    const double nan = std::nan("");
    Map_Point point{nan, MAP_INVALID, 0, nan};
    const long long nx = static_cast<long long>(map.x_values.size());
    System_Ptr held(Copy_System(base));
    if (held == nullptr) return Map_Point{nan, MAP_NO_MEMORY, 0, nan};
    System& s = *held;
    if (!Set_Element(s, map.body, map.x_element, map.x_values[static_cast<size_t>(index % nx)])) return point;
    if (map.y_element != MAP_NONE &&
        !Set_Element(s, map.body, map.y_element, map.y_values[static_cast<size_t>(index / nx)]))
        return point;
    // The body's orbit must be an ellipse, as a Work File's orbits are.
    const Orbit_Elements& mapped = s.Element_Table[map.body];
    if (!(mapped.Sema > 0) || !(mapped.Ecce >= 0 && mapped.Ecce < 1)) return point;
    if (Build_States(s) == 0) return Map_Point{nan, MAP_NO_MEMORY, 0, nan};
    for (int k = 0; k < s.state_length; ++k)
        if (!std::isfinite(s.Current_State[k])) return point;  // no orbit: e >= 1, a <= 0 and the like
    if (map.indicator == MAP_MEGNO && Start_Chaos_Indicators(s, Point_Seed(map.seed, index)) == 0)
        return Map_Point{nan, MAP_NO_MEMORY, 0, nan};
    const Ends ends = Ends_Of(s, map);
    point.status = End_Status(s, s.Current_State, ends);
    point.time = s.Current_State[0];
    // The steps between two looks inside a frame (a part of it, which gives
    // the whole frame's bits), and no more than between two looks at the
    // clock.
    const long long per_frame = s.steps_per_frame > 0 ? s.steps_per_frame : 1;
    long long part = map.checks > 0 ? (per_frame + map.checks - 1) / map.checks : 1;
    if (part > Clock_Steps) part = Clock_Steps;
    // The first time inside the frame in progress at which each end was seen.
    double seen[MAP_STATUSES];
    int first_seen = MAP_COMPLETE;
    for (double& t : seen) t = nan;
    long long steps_since_look = 0;
    while (point.status == MAP_COMPLETE && point.frames < map.frames) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) break;
        const int finished = Advance_Frame_Part(s, part);
        if (finished < 0) break;
        steps_since_look += part;
        if (finished == 1) {
            point.frames = point.frames + 1;
            point.time = s.Current_State[0];
            point.status = End_Status(s, s.Current_State, ends);
            // The test at the frame's end decides where it finds an end (the
            // frames' own result); otherwise the first end seen inside.
            if (point.status == MAP_COMPLETE) point.status = first_seen;
            if (point.status != MAP_COMPLETE && !std::isnan(seen[point.status])) point.time = seen[point.status];
        } else if (map.checks != 1) {
            const int status = Look_Status(s, s.Work_State, ends);
            if (status != MAP_COMPLETE && std::isnan(seen[status])) {
                seen[status] = s.Work_State[0];
                if (first_seen == MAP_COMPLETE) first_seen = status;
            }
        }
        if (map.max_seconds > 0 && steps_since_look >= Clock_Steps) {
            steps_since_look = 0;
            if (point.status == MAP_COMPLETE && first_seen == MAP_COMPLETE && point.frames < map.frames &&
                Thread_Seconds() - started >= map.max_seconds)
                point.status = MAP_TIME;
        }
    }
    point.value = Value_Of(s, map, point.frames);
    return point;
}

int Map_Run(const System& base, const Map_Definition& map, long long first, long long count, int jobs,
            Map_Point* out, Map_Progress& progress)
{
    if (jobs < 1) jobs = static_cast<int>(std::thread::hardware_concurrency());
    if (jobs < 1) jobs = 1;
    if (jobs > Map_Most_Jobs) jobs = Map_Most_Jobs;
    if (jobs > count) jobs = static_cast<int>(count > 0 ? count : 1);
    // Under a limit of address space the threads' stacks take at most half
    // of it: a thread made in the last of it may still fail, fatally, to
    // find room for its thread-local data (glibc aborts then).
    struct rlimit space, stack;
    if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        const double stack_bytes = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                       ? static_cast<double>(stack.rlim_cur)
                                       : 8388608.0;
        const double fit = static_cast<double>(space.rlim_cur) / 2 / (stack_bytes > 65536 ? stack_bytes : 65536);
        if (fit < jobs) jobs = fit >= 1 ? static_cast<int>(fit) : 1;
    }
    std::atomic<long long> next{0};
    std::atomic<bool> short_of_memory{false};
    // A point whose system finds no memory is run again once the other
    // threads are done, on this one alone.
    auto run = [&](long long k) {
        try {
            out[k] = Map_Run_Point(base, map, first + k, &progress.cancel);
        } catch (const std::bad_alloc&) {
            out[k] = Map_Point{std::nan(""), MAP_NO_MEMORY, 0, std::nan("")};
        }
        return out[k].status != MAP_NO_MEMORY;
    };
    auto work = [&]() {
        for (long long k; (k = next.fetch_add(1)) < count;) {
            if (progress.cancel.load()) break;
            if (!run(k)) {
                short_of_memory = true;
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(progress.lock);
                progress.done = progress.done + 1;
            }
            progress.changed.notify_all();
        }
    };
    // A thread that cannot be made (std::system_error, or std::bad_alloc for
    // its state) leaves the points to the threads made: each point is its own
    // and goes to whichever thread is free, so the bits stay the same. Memory
    // or address space may have run out at that very thread, and a point
    // must build its system: so the threads wait at a gate until all are
    // made, and after a failure half of them leave at once, giving their
    // stacks back, before any point is run.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    int working = jobs;  // threads 1 .. working - 1 run points, with this one
    auto waiting = [&](int t) {
        {
            std::unique_lock<std::mutex> guard(gate);
            opened.wait(guard, [&] { return open; });
            if (t >= working) return;
        }
        work();
    };
    std::vector<std::thread> threads;
    bool short_of_threads = false;
    try {
        threads.reserve(static_cast<size_t>(jobs - 1));
        for (int t = 1; t < jobs; ++t) threads.emplace_back(waiting, t);
    } catch (const std::exception&) {
        short_of_threads = true;
    }
    {
        std::lock_guard<std::mutex> guard(gate);
        if (short_of_threads) working = (static_cast<int>(threads.size()) + 2) / 2;
        open = true;
    }
    opened.notify_all();
    for (size_t t = static_cast<size_t>(working - 1); t < threads.size(); ++t) threads[t].join();
    work();
    for (size_t t = 0; t < static_cast<size_t>(working - 1) && t < threads.size(); ++t) threads[t].join();
    if (!short_of_memory) return working;
    bool built = true;
    for (long long k = 0; k < count; ++k) {
        if (out[k].status != MAP_NO_MEMORY) continue;
        if (progress.cancel.load() || !run(k)) {
            out[k].status = MAP_INVALID;
            built = built && progress.cancel.load();
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(progress.lock);
            progress.done = progress.done + 1;
        }
        progress.changed.notify_all();
    }
    return built ? working : 0;
}

double Map_Shown_Value(const Map_Definition& map, const Map_Point& point)
{
    return map.indicator == MAP_MEGNO && point.status != MAP_COMPLETE ? std::nan("") : point.value;
}

void Write_Map_Table(FILE* f, const Map_Definition& map, const Map_Point* points, bool csv, bool ends)
{
    const char sep = csv ? ',' : ' ';
    const bool scan = map.y_element == MAP_NONE, megno = map.indicator == MAP_MEGNO;
    std::fprintf(f, "%s%s", csv ? "" : "# ", Map_Element_Word(map.x_element));
    if (!scan) std::fprintf(f, "%c%s", sep, Map_Element_Word(map.y_element));
    std::fprintf(f, "%c%s%cstatus%cframes", sep, Map_Indicator_Word(map.indicator), sep, sep);
    if (ends) std::fprintf(f, "%s%ctime", megno ? (csv ? ",last_megno" : " last_megno") : "", sep);
    std::fprintf(f, "\n");
    const long long total = Map_Points(map), nx = static_cast<long long>(map.x_values.size());
    for (long long k = 0; k < total; ++k) {
        const Map_Point& p = points[k];
        std::fprintf(f, "%.17g", map.x_values[static_cast<size_t>(k % nx)]);
        if (!scan) std::fprintf(f, "%c%.17g", sep, map.y_values[static_cast<size_t>(k / nx)]);
        std::fprintf(f, "%c%.17g%c%s%c%lld", sep, ends ? Map_Shown_Value(map, p) : p.value, sep,
                     Map_Status_Word(p.status), sep, p.frames);
        if (ends && megno) std::fprintf(f, "%c%.17g", sep, p.value);
        if (ends) std::fprintf(f, "%c%.17g", sep, p.time);
        std::fprintf(f, "\n");
    }
}
