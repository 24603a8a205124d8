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
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "tools/batch.h"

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
    if (nothing != nullptr) Write_Map_Table(nothing, map, points.data(), true);
}

}  // namespace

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
