// libFuzzer target: any bytes as a system image, as a pickled Simulation or
// a stability map's base sent to a Dask worker brings them. When the reader
// takes them, the system is used as the Python module uses one: every
// accessor's reading (the masses, radii, time, state, positions and
// velocities, history, energy, angular momentum, elements, date, names and
// the chaos indicators), a copy, the image written and read again (it must
// be taken, and written again byte for byte), an advance in parts as
// advance() makes it, the indicators started and advanced, a restart, and a
// small stability map run from the system's base as the map engine runs its
// points. The work an input may ask for is bounded: a few parts of a few
// steps each, and the map's points of a few steps a frame, fewer steps the
// more bodies (a step costs about (N + 1)^2 pair terms, as the module counts).
//
// Half the mutations are libFuzzer's own, on the bytes; the other half are
// made on the image's leading fields as the writer lays them out (the
// model, the frame in progress, the states, the history's counts), so that
// images of other structures, each consistent with its own counts, are
// tried too: a random byte change almost never makes one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "analysis/analysis.h"

namespace {

enum { MOST_STEPS = 4, PARTS = 3, MAP_FRAMES = 2, PAIR_TERMS = 2000 };

// The steps a part makes: 1 to MOST_STEPS, about PAIR_TERMS pair terms.
int Part_Steps(const System& s)
{
    const int pairs = (s.Bodies + 1) * (s.Bodies + 1);
    return PAIR_TERMS / pairs < 1 ? 1 : PAIR_TERMS / pairs > MOST_STEPS ? MOST_STEPS : PAIR_TERMS / pairs;
}

// Readings are summed into a volatile, so that none is left out.
volatile double sink;

void Read(double value) { sink = sink + value; }

void Read_All(const double* values, int count)
{
    for (int k = 0; k < count; ++k) Read(values[k]);
}

// What the module's accessors read, each as the module reads it.
void Read_Accessors(const System& s)
{
    Read_All(s.Mass, s.Bodies + 1);
    Read_All(s.Radius_Table + 1, s.Bodies);
    Read(s.step_size + s.steps_per_frame + s.time_unit_days + static_cast<double>(s.frames_since_start));
    Read(static_cast<double>(std::strlen(Frame_Word(s.element_frame)) + std::strlen(s.system_name)));
    if (s.names_given)
        for (int j = 0; j <= s.Bodies; ++j) Read(static_cast<double>(std::string(s.Body_Names[j]).size()));
    Read_All(s.Current_State, s.state_length);
    for (int j = 1; j <= s.Bodies; ++j)
        for (int c = 0; c < 3; ++c) {
            Read(s.Current_State[Position_Index(j, c)]);
            Read(s.Current_State[s.coordinate_count + Position_Index(j, c)]);
        }
    if (s.history_stride == s.state_length)
        for (int r = 0; r < s.history_rows; ++r) Read_All(History_Row(s, r), s.state_length);
    Read(static_cast<double>(s.history_capacity));
    Read(Total_Energy(s, s.Current_State));
    double L[3];
    Angular_Momentum(s, s.Current_State, L);
    Read_All(L, 3);
    std::vector<Orbit_Elements> elements(MAX_TABLE_ENTRIES);
    Physical_Elements(s, s.Current_State, elements.data());
    for (int j = 1; j <= s.Bodies; ++j) Read(elements[j].Sema + elements[j].Ecce + elements[j].Mean);
    double jd = 0.0;
    int ymd[3], hmsf[4];
    if (Simulated_Date(s, s.Current_State[0], &jd) && Tdb_To_Utc(jd, 3, ymd, hmsf) == DATE_OK) Read(ymd[0]);
    if (Chaos_Indicators_Running(s)) Read(Megno(s) + Lyapunov_Estimate(s) + Chaos_Time(s));
}

// As the module's advance() makes its pieces: parts of a frame, a frame
// finished by the part that makes its last step.
void Advance_Parts(System& s)
{
    for (int k = 0; k < PARTS; ++k)
        if (Advance_Frame_Part(s, Part_Steps(s)) < 0) std::abort();  // a system that was taken always advances
}

// The image of an accepted system is accepted, and the system it makes
// writes the same bytes.
void Check_Image_Again(const System& s)
{
    std::vector<unsigned char> first, second;
    Write_System_Image(s, first);
    std::string error;
    const System_Ptr again(Read_System_Image(first.data(), first.size(), error));
    if (again == nullptr) {
        std::fprintf(stderr, "the image of a system that was taken is refused: %s\n", error.c_str());
        std::abort();
    }
    Write_System_Image(*again, second);
    if (first != second) {
        std::fprintf(stderr, "a system read from an image writes another image\n");
        std::abort();
    }
}

// A map of body 1 over a (two values) and mass (one), from the system's base
// as _map_points makes it, its points run on this thread as Map_Run runs
// them, and its table written.
void Run_Map(const System& s)
{
    const System_Ptr base(Map_Base(s));
    if (base == nullptr) return;
    if (base->steps_per_frame > Part_Steps(*base)) base->steps_per_frame = Part_Steps(*base);
    Map_Definition map;
    map.body = Map_Body(*base, "1");
    map.x_element = MAP_A;
    map.y_element = MAP_MASS;
    if (base->Bodies >= 1) {
        const double a = std::fabs(base->Element_Table[1].Sema);
        map.x_values = {a, 1.05 * a};
        map.y_values = {base->Mass[1]};
    }
    map.indicator = MAP_MEGNO;
    map.frames = MAP_FRAMES;
    std::string error;
    if (Map_Check(*base, map, error) != 0) return;
    Read(static_cast<double>(Map_Axis_Label(*base, map.x_element).size()));
    std::vector<Map_Point> points(static_cast<size_t>(Map_Points(map)));
    Map_Progress progress;
    Map_Run(*base, map, 0, Map_Points(map), 1, points.data(), progress);
    static FILE* nothing = std::fopen("/dev/null", "w");
    if (nothing != nullptr) Write_Map_Table(nothing, map, points.data(), true, true);
}

// The leading fields of an image, as Write_System_Image lays them out
// (little-endian), and the bytes after them as they stand.
struct Fields {
    int32_t ready = 0, bodies = 0, integrator_length = 0, steps = 0;
    int64_t part = -1;
    std::vector<double> masses, work;
    double step = 0.0;
    bool present[3] = {false, false, false};
    std::vector<double> states[3];
    int32_t capacity = 0, rows = 0, stride = 0;
    int64_t generation = 0, frames = 0;
    std::vector<double> recorded;
    std::vector<uint8_t> rest;
};

struct Cursor {
    const uint8_t* at;
    size_t left;
    bool Take(void* out, size_t n)
    {
        if (n > left) return false;
        if (n == 0) return true;
        std::memcpy(out, at, n);  // the machines the fuzzer runs on are little-endian
        at += n;
        left -= n;
        return true;
    }
    bool Doubles(std::vector<double>& v, int64_t n)
    {
        if (n < 0 || static_cast<uint64_t>(n) > left / 8) return false;
        v.resize(static_cast<size_t>(n));
        return Take(v.data(), 8 * v.size());
    }
};

bool Parse(const uint8_t* data, size_t size, Fields& f)
{
    if (size < 8 || std::memcmp(data, "ORRERYS", 7) != 0) return false;
    Cursor c{data + 8, size - 8};
    if (!c.Take(&f.ready, 4) || !c.Take(&f.bodies, 4) || f.bodies < 0 || f.bodies > MAX_BODIES) return false;
    if (f.ready != 0 && !c.Doubles(f.masses, f.bodies + 1)) return false;
    if (!c.Take(&f.part, 8) || !c.Take(&f.integrator_length, 4)) return false;
    if (f.ready != 0 && f.part >= 0 && !c.Doubles(f.work, f.integrator_length)) return false;
    if (!c.Take(&f.step, 8) || !c.Take(&f.steps, 4)) return false;
    const int length = f.ready != 0 ? 6 * f.bodies + 1 : 1;
    for (int k = 0; k < 3; ++k) {
        int32_t flag = 0;
        if (!c.Take(&flag, 4)) return false;
        f.present[k] = flag != 0;
        if (f.present[k] && !c.Doubles(f.states[k], length)) return false;
    }
    if (!c.Take(&f.capacity, 4) || !c.Take(&f.rows, 4) || !c.Take(&f.stride, 4) || !c.Take(&f.generation, 8) ||
        !c.Take(&f.frames, 8) || !c.Doubles(f.recorded, static_cast<int64_t>(f.rows) * f.stride))
        return false;
    f.rest.assign(c.at, c.at + c.left);
    return true;
}

void Put(std::vector<uint8_t>& out, const void* v, size_t n)
{
    if (n == 0) return;
    const uint8_t* bytes = static_cast<const uint8_t*>(v);
    out.insert(out.end(), bytes, bytes + n);
}

std::vector<uint8_t> Serialise(const Fields& f)
{
    std::vector<uint8_t> out = {'O', 'R', 'R', 'E', 'R', 'Y', 'S', '2'};
    Put(out, &f.ready, 4);
    Put(out, &f.bodies, 4);
    Put(out, f.masses.data(), 8 * f.masses.size());
    Put(out, &f.part, 8);
    Put(out, &f.integrator_length, 4);
    Put(out, f.work.data(), 8 * f.work.size());
    Put(out, &f.step, 8);
    Put(out, &f.steps, 4);
    for (int k = 0; k < 3; ++k) {
        const int32_t flag = f.present[k] ? 1 : 0;
        Put(out, &flag, 4);
        if (f.present[k]) Put(out, f.states[k].data(), 8 * f.states[k].size());
    }
    Put(out, &f.capacity, 4);
    Put(out, &f.rows, 4);
    Put(out, &f.stride, 4);
    Put(out, &f.generation, 8);
    Put(out, &f.frames, 8);
    Put(out, f.recorded.data(), 8 * f.recorded.size());
    out.insert(out.end(), f.rest.begin(), f.rest.end());
    return out;
}

// One change of structure, each field's length kept consistent with the
// counts the reader reads it by.
void Change_Structure(Fields& f, std::minstd_rand& random)
{
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto lengths = [&f]() {
        const int length = f.ready != 0 ? 6 * f.bodies + 1 : 1;
        for (int k = 0; k < 3; ++k)
            if (f.present[k]) f.states[k].resize(static_cast<size_t>(length), 0.0);
        if (f.ready != 0) f.masses.resize(static_cast<size_t>(f.bodies + 1), 1e-3);
        else f.masses.clear();
        f.work.clear();
        if (f.ready != 0 && f.part >= 0 && f.integrator_length >= 0 && f.integrator_length <= HISTORY_ROW_CAPACITY)
            f.work.resize(static_cast<size_t>(f.integrator_length), 0.0);
    };
    switch (pick(6)) {
    case 0:  // a model or none
        f.ready = 1 - f.ready;
        if (f.ready == 0) f.bodies = 0, f.part = -1, f.integrator_length = 0;
        else f.integrator_length = 6 * f.bodies + 1;
        break;
    case 1: {  // a state taken away or added
        const int k = pick(3);
        f.present[k] = !f.present[k];
        f.states[k].clear();
        break;
    }
    case 2:  // another number of bodies
        f.bodies = pick(MAX_BODIES + 1);
        f.integrator_length = f.ready != 0 ? 6 * f.bodies + 1 : 0;
        break;
    case 3:  // a frame in progress or none
        f.part = pick(3) == 0 ? -1 : pick(f.steps > 0 && f.steps < 1000 ? f.steps + 2 : 1000);
        break;
    case 4: {  // the history's counts
        const int which = pick(5);
        const int value = pick(4) == 0 ? -1 : pick(8);
        if (which == 0) f.capacity = value;
        else if (which == 1) f.rows = value;
        else if (which == 2) f.stride = pick(2) == 0 ? value : 6 * f.bodies + 1 + value - 4;
        else if (which == 3) f.generation = value;
        else f.frames = value;
        if (f.rows >= 0 && f.stride >= 0 && f.rows <= 100 && f.stride <= HISTORY_ROW_CAPACITY)
            f.recorded.resize(static_cast<size_t>(f.rows) * static_cast<size_t>(f.stride), 0.0);
        break;
    }
    default:  // steps a frame
        f.steps = pick(4) == 0 ? -pick(3) : pick(6);
        break;
    }
    lengths();
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    std::minstd_rand random(seed);
    Fields f;
    if (random() % 2 == 0 || !Parse(data, size, f)) return LLVMFuzzerMutate(data, size, max_size);
    Change_Structure(f, random);
    const std::vector<uint8_t> changed = Serialise(f);
    if (changed.size() > max_size) return LLVMFuzzerMutate(data, size, max_size);
    std::memcpy(data, changed.data(), changed.size());
    return changed.size();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    const System_Ptr held(Read_System_Image(data, size, error));
    if (held == nullptr) {
        if (error.empty()) std::abort();  // a refusal always says why
        return 0;
    }
    System& s = *held;
    Read_Accessors(s);
    Check_Image_Again(s);

    const System_Ptr copy(Copy_System(s));
    if (copy == nullptr) return 0;
    Advance_Parts(*copy);
    Read_Accessors(*copy);

    Run_Map(s);

    Advance_Parts(s);
    Read_Accessors(s);
    if (Start_Chaos_Indicators(s, 7) == 1) {
        Advance_Parts(s);
        Read_Accessors(s);
        Check_Image_Again(s);
    }
    // restart(): the indicators end, the states are built from the elements.
    Stop_Chaos_Indicators(s);
    if (Build_States(s) == 1) {
        Advance_Parts(s);
        Read_Accessors(s);
    }
    return 0;
}
