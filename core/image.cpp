// A system as bytes, to be sent anywhere and made again. The image holds
// every value that decides what the system does next, bit for bit: the
// masses (the model's tables are built again from them, as Setup_Bodies
// builds them; their work contents are rewritten by every evaluation), the
// frame in progress, the three states, the recorded rows, the step and the
// Work File's items. A system made from it goes on exactly as the original.
//
// Layout: the 8 bytes "ORRERYS1", then each field in the order below, as
// little-endian 32-bit and 64-bit integers, IEEE doubles and raw text
// buffers; counts come before what they count. The reader checks every
// count against what the model allows and every read against the bytes
// left, so damaged or foreign bytes are refused, never read past.
//
// The image is written as "ORRERYS2": the fields of the first images
// ("ORRERYS1"), then the bodies' textures and the units in au and solar
// masses, then a flag and, when the chaos indicators run, the indicators
// (the Variation, and the Work_Variation of a frame in progress), so that a
// copy goes on with the same deviation and sums. The reader takes the first
// images too, which have none of these.
//
// A system advanced by the adaptive steps is written as "ORRERYS3": the
// fields of "ORRERYS2", then its integrator and what its steps carry (the
// Adaptive_Memory, and with a frame in progress the Work_Adaptive_Memory
// and the frame's end), so that a copy takes the same next steps. A
// system on the fixed steps is written as "ORRERYS2", as before.
//
// Bytes that read as an image are not yet a system: Read_System_Image takes
// only what a program can have written, a loaded model with its three states
// and a history and items as the frame advance and the Work File reader
// leave them (Image_System_Problem says what that is), so that whatever uses
// the system it makes (the Python module's accessors, an advance, a map)
// finds what it relies on. Copy_System (core/system.cpp) copies a system
// in memory as it is, an unloaded one too, through Image_To_System.
#include <cmath>
#include <cstring>

#include "core.h"
#include "core_internal.h"

namespace {

// "ORRERYS" and the version, '1' to '3'.
const char Image_Magic[8] = {'O', 'R', 'R', 'E', 'R', 'Y', 'S', '2'};
enum { IMAGE_VERSION_FIRST = 1, IMAGE_VERSION = 2, IMAGE_VERSION_INTEGRATOR = 3 };

// Little-endian, whatever the machine's order.
void Put_Bytes(std::vector<unsigned char>& out, uint64_t value, int count)
{
    for (int k = 0; k < count; ++k) out.push_back(static_cast<unsigned char>(value >> (8 * k)));
}
void Put_Int(std::vector<unsigned char>& out, int32_t v) { Put_Bytes(out, static_cast<uint32_t>(v), 4); }
void Put_Long(std::vector<unsigned char>& out, int64_t v) { Put_Bytes(out, static_cast<uint64_t>(v), 8); }
void Put_Double(std::vector<unsigned char>& out, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Put_Bytes(out, bits, 8);
}
void Put_Doubles(std::vector<unsigned char>& out, const double* v, int count)
{
    for (int i = 0; i < count; ++i) Put_Double(out, v[i]);
}
void Put_Text(std::vector<unsigned char>& out, const char* text, int size) { out.insert(out.end(), text, text + size); }

struct Reader {
    const unsigned char* at;
    size_t left;
    bool failed;
};

bool Take(Reader& r, size_t count)
{
    if (r.failed || count > r.left) {
        r.failed = true;
        return false;
    }
    return true;
}
uint64_t Get_Bytes(Reader& r, int count)
{
    if (!Take(r, static_cast<size_t>(count))) return 0;
    uint64_t value = 0;
    for (int k = 0; k < count; ++k) value |= static_cast<uint64_t>(r.at[k]) << (8 * k);
    r.at += count;
    r.left -= static_cast<size_t>(count);
    return value;
}
int32_t Get_Int(Reader& r) { return static_cast<int32_t>(static_cast<uint32_t>(Get_Bytes(r, 4))); }
int64_t Get_Long(Reader& r) { return static_cast<int64_t>(Get_Bytes(r, 8)); }
double Get_Double(Reader& r)
{
    const uint64_t bits = Get_Bytes(r, 8);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
void Get_Doubles(Reader& r, double* v, int count)
{
    for (int i = 0; i < count && !r.failed; ++i) v[i] = Get_Double(r);
}
// A text buffer of `size` bytes, kept terminated whatever the bytes hold.
void Get_Text(Reader& r, char* text, int size)
{
    if (!Take(r, static_cast<size_t>(size))) return;
    std::memcpy(text, r.at, static_cast<size_t>(size));
    text[size - 1] = '\0';
    r.at += size;
    r.left -= static_cast<size_t>(size);
}

// A flag, 0 or 1 as the writer puts it; anything else fails the read.
bool Get_Flag(Reader& r)
{
    const int32_t flag = Get_Int(r);
    if (flag != 0 && flag != 1) r.failed = true;
    return flag == 1;
}

// A state of `length` doubles, present or not.
void Put_State(std::vector<unsigned char>& out, const double* state, int length)
{
    Put_Int(out, state != nullptr ? 1 : 0);
    if (state != nullptr) Put_Doubles(out, state, length);
}

}  // namespace

void Write_System_Image(const System& s, std::vector<unsigned char>& out)
{
    const bool adaptive = s.integrator != INTEGRATOR_YOSHIDA6;
    out.insert(out.end(), Image_Magic, Image_Magic + sizeof Image_Magic - 1);
    out.push_back(static_cast<unsigned char>('0' + (adaptive ? IMAGE_VERSION_INTEGRATOR : IMAGE_VERSION)));
    // The model: its bodies and masses, or none.
    Put_Int(out, s.model_ready ? 1 : 0);
    Put_Int(out, s.Bodies);
    if (s.model_ready) Put_Doubles(out, s.Mass, s.Bodies + 1);
    // The frame in progress lives in the integrator's work state.
    Put_Long(out, s.part_steps_done);
    Put_Int(out, s.integrator_length);
    if (s.model_ready && s.part_steps_done >= 0) Put_Doubles(out, s.Work_State, s.integrator_length);
    Put_Double(out, s.step_size);
    Put_Int(out, s.steps_per_frame);
    // State vectors hold state_length doubles, and one with no model.
    const int length = s.state_length < 1 ? 1 : s.state_length;
    Put_State(out, s.Initial_State, length);
    Put_State(out, s.Current_State, length);
    Put_State(out, s.Next_State, length);
    Put_Int(out, s.history_capacity);
    Put_Int(out, s.history_rows);
    Put_Int(out, s.history_stride);
    Put_Long(out, s.history_generation);
    Put_Long(out, s.frames_since_start);
    for (int r = 0; r < s.history_rows; ++r) Put_Doubles(out, History_Row(s, r), s.history_stride);
    for (const Orbit_Elements& e : s.Element_Table) {
        const double values[6] = {e.Sema, e.Ecce, e.Incl, e.Mean, e.omeg, e.Omeg};
        Put_Doubles(out, values, 6);
        Put_Int(out, e.anomaly_kind);
        Put_Int(out, e.in_degrees);
    }
    Put_Double(out, s.mu);
    Put_Double(out, s.length_unit);
    Put_Int(out, s.element_frame);
    Put_Text(out, s.work_name, WORK_NAME_SIZE);
    Put_Doubles(out, s.Radius_Table, MAX_TABLE_ENTRIES);
    Put_Doubles(out, s.work_masses, MAX_TABLE_ENTRIES);
    for (const auto& name : s.Body_Names) Put_Text(out, name, BODY_NAME_SIZE);
    Put_Int(out, s.names_given ? 1 : 0);
    Put_Double(out, s.time_unit_days);
    Put_Int(out, s.epoch_given ? 1 : 0);
    Put_Double(out, s.epoch_jd);
    Put_Text(out, s.system_name, SYSTEM_NAME_SIZE);
    Put_Int(out, s.textures_given ? 1 : 0);
    for (const auto& texture : s.Body_Textures) Put_Text(out, texture, BODY_NAME_SIZE);
    Put_Double(out, s.length_unit_au);
    Put_Double(out, s.mass_unit_solar);
    const bool indicators = s.Variation != nullptr;
    Put_Int(out, indicators ? 1 : 0);
    if (indicators) {
        // The deviation and sums of the last whole frame, and of the frame in
        // progress when there is one, at the model's length.
        const int length = Variation_Length(s);
        Put_Int(out, length);
        Put_Doubles(out, s.Variation, length);
        if (s.part_steps_done >= 0) Put_Doubles(out, s.Work_Variation, length);
    }
    if (adaptive) {
        Put_Int(out, s.integrator);
        const int memory = s.model_ready ? Adaptive_Memory_Length(s.integrator_length) : 0;
        Put_Int(out, memory);
        Put_Doubles(out, s.Adaptive_Memory, memory);
        if (s.model_ready && s.part_steps_done >= 0) {
            Put_Doubles(out, s.Work_Adaptive_Memory, memory);
            Put_Double(out, s.frame_end);
        }
    }
}

// Reads a state that the image may hold into a new vector; false when the
// image is damaged or memory runs out.
static bool Get_State(Reader& r, double*& state, int length)
{
    const bool present = Get_Flag(r);
    if (r.failed) return false;
    if (!present) return true;
    if (!Take(r, sizeof(double) * static_cast<size_t>(length))) return false;
    state = Create_State_Vector(length);
    if (state == nullptr) return false;
    Get_Doubles(r, state, length);
    return !r.failed;
}

static System* Refuse(System* s, std::string& error, const char* why)
{
    Free_System(s);
    error = why;
    return nullptr;
}

// The system the bytes describe, field by field, every count checked
// against what the model allows and every read against the bytes left;
// nullptr with the reason when they are not a whole image (core_internal.h).
System* Image_To_System(const unsigned char* bytes, size_t size, std::string& error)
{
    const int version = size >= sizeof Image_Magic && std::memcmp(bytes, Image_Magic, 7) == 0 ? bytes[7] - '0' : 0;
    if (version < IMAGE_VERSION_FIRST || version > IMAGE_VERSION_INTEGRATOR) {
        error = "not an Orrery system image";
        return nullptr;
    }
    Reader r{bytes + sizeof Image_Magic, size - sizeof Image_Magic, false};
    const int32_t ready = Get_Int(r);
    const int32_t N = Get_Int(r);
    if (r.failed || (ready != 0 && ready != 1) || N < 0 || N > MAX_BODIES || (ready == 0 && N != 0))
        return Refuse(nullptr, error, "a damaged system image (its model)");
    System* s = Create_System(HISTORY_ROWS);
    if (s == nullptr) return Refuse(nullptr, error, "out of memory");
    if (ready == 1) {
        double masses[MAX_TABLE_ENTRIES];
        Get_Doubles(r, masses, N + 1);
        if (r.failed) return Refuse(s, error, "a damaged system image (its masses)");
        if (Setup_Bodies(*s, N, masses) == 0) return Refuse(s, error, "out of memory");
    }
    s->part_steps_done = Get_Long(r);
    const int32_t integrator_length = Get_Int(r);
    if (r.failed || s->part_steps_done < -1 || (ready == 0 && s->part_steps_done != -1) ||
        (ready == 1 && integrator_length != s->integrator_length))
        return Refuse(s, error, "a damaged system image (its frame in progress)");
    if (s->part_steps_done >= 0) Get_Doubles(r, s->Work_State, s->integrator_length);
    s->step_size = Get_Double(r);
    s->steps_per_frame = Get_Int(r);
    const int length = s->state_length < 1 ? 1 : s->state_length;
    if (!Get_State(r, s->Initial_State, length) || !Get_State(r, s->Current_State, length) ||
        !Get_State(r, s->Next_State, length))
        return Refuse(s, error, r.failed ? "a damaged system image (its states)" : "out of memory");
    const int32_t capacity = Get_Int(r);
    const int32_t rows = Get_Int(r);
    const int32_t stride = Get_Int(r);
    s->history_generation = Get_Long(r);
    s->frames_since_start = Get_Long(r);
    if (r.failed || capacity < 0 || capacity > HISTORY_ROWS || rows < 0 || rows > capacity || stride < 0 ||
        stride > HISTORY_ROW_CAPACITY || (rows > 0 && stride == 0) || s->frames_since_start < 0)
        return Refuse(s, error, "a damaged system image (its history)");
    s->history_capacity = capacity;
    // The rows at the width they were recorded with.
    if (!Take(r, sizeof(double) * static_cast<size_t>(rows) * static_cast<size_t>(stride)))
        return Refuse(s, error, "a damaged system image (its recorded rows)");
    s->history_stride = stride;
    std::vector<double> row(static_cast<size_t>(stride) + 1);
    for (int k = 0; k < rows; ++k) {
        Get_Doubles(r, row.data(), stride);
        if (Record_History_Row(*s, row.data()) == 0) return Refuse(s, error, "out of memory for the recorded rows");
    }
    for (Orbit_Elements& e : s->Element_Table) {
        double values[6];
        Get_Doubles(r, values, 6);
        e = Orbit_Elements{values[0], values[1], values[2], values[3], values[4], values[5], Get_Int(r), Get_Int(r)};
    }
    s->mu = Get_Double(r);
    s->length_unit = Get_Double(r);
    s->element_frame = Get_Int(r);
    Get_Text(r, s->work_name, WORK_NAME_SIZE);
    Get_Doubles(r, s->Radius_Table, MAX_TABLE_ENTRIES);
    Get_Doubles(r, s->work_masses, MAX_TABLE_ENTRIES);
    for (auto& name : s->Body_Names) Get_Text(r, name, BODY_NAME_SIZE);
    s->names_given = Get_Flag(r);
    s->time_unit_days = Get_Double(r);
    s->epoch_given = Get_Flag(r);
    s->epoch_jd = Get_Double(r);
    Get_Text(r, s->system_name, SYSTEM_NAME_SIZE);
    if (r.failed) return Refuse(s, error, "a damaged system image (its items)");
    bool indicators = false;
    if (version >= IMAGE_VERSION) {
        s->textures_given = Get_Flag(r);
        for (auto& texture : s->Body_Textures) Get_Text(r, texture, BODY_NAME_SIZE);
        s->length_unit_au = Get_Double(r);
        s->mass_unit_solar = Get_Double(r);
        indicators = Get_Flag(r);
        if (r.failed) return Refuse(s, error, "a damaged system image (its items)");
    }
    if (indicators) {
        const int32_t length = Get_Int(r);
        if (r.failed || ready == 0 || length != Variation_Length(*s))
            return Refuse(s, error, "a damaged system image (its chaos indicators)");
        const size_t doubles = static_cast<size_t>(length) * (s->part_steps_done >= 0 ? 2 : 1);
        if (!Take(r, sizeof(double) * doubles)) return Refuse(s, error, "a damaged system image (its chaos indicators)");
        if (Chaos_Make_Arrays(*s) == 0) return Refuse(s, error, "out of memory");
        Get_Doubles(r, s->Variation, length);
        if (s->part_steps_done >= 0) Get_Doubles(r, s->Work_Variation, length);
    }
    if (version >= IMAGE_VERSION_INTEGRATOR) {
        const int32_t kind = Get_Int(r);
        const int32_t memory = Get_Int(r);
        const int expected = ready == 1 ? Adaptive_Memory_Length(s->integrator_length) : 0;
        const size_t doubles = static_cast<size_t>(expected) * (ready == 1 && s->part_steps_done >= 0 ? 2 : 1) +
                               (ready == 1 && s->part_steps_done >= 0 ? 1 : 0);
        if (r.failed || kind != INTEGRATOR_ADAPTIVE || memory != expected || !Take(r, sizeof(double) * doubles))
            return Refuse(s, error, "a damaged system image (its integrator)");
        s->integrator = kind;
        Get_Doubles(r, s->Adaptive_Memory, memory);
        if (ready == 1 && s->part_steps_done >= 0) {
            Get_Doubles(r, s->Work_Adaptive_Memory, memory);
            s->frame_end = Get_Double(r);
        }
    }
    if (r.failed || r.left != 0) return Refuse(s, error, "a damaged system image (its items)");
    return s;
}

// Why the system made from an image is not one that a program can have
// written, or nullptr when it is. Every program writes a system loaded from
// a Work File (or its like) whose states were built: a model, the three
// states, the history restarted at their length, and the items as the
// reader sets them. The values of the states, the rows and the elements
// are not judged: a Work File may give any number, NaN included. A field
// added to the image adds its check here.
static const char* Image_System_Problem(const System& s)
{
    if (!Model_Ready(s)) return "the system image holds no model";
    if (s.Initial_State == nullptr) return "the system image holds no initial state";
    if (s.Current_State == nullptr) return "the system image holds no current state";
    if (s.Next_State == nullptr) return "the system image holds no next state";
    // A frame of the fixed steps is in progress only while steps of it
    // remain (the adaptive steps take as many as the motion needs).
    if (Integrator_Fixed_Steps(s.integrator) && s.part_steps_done >= 0 && s.part_steps_done >= s.steps_per_frame)
        return "the system image's frame in progress has made all of its steps";
    // Building the states restarts the history at their length; only a new
    // model changes that length, and the states are then built again.
    if (s.history_generation < 1) return "the system image's history was never started";
    if (s.history_stride != s.state_length) return "the system image's history rows are not as long as its states";
    if (s.history_rows > s.frames_since_start)
        return "the system image's history holds more rows than frames were made";
    if (s.element_frame != FRAME_BARYCENTRIC && s.element_frame != FRAME_HELIOCENTRIC &&
        s.element_frame != FRAME_JACOBI)
        return "the system image's frame of the elements is none of barycentric, heliocentric and jacobi";
    for (const Orbit_Elements& e : s.Element_Table)
        if (e.anomaly_kind < ECCENTRIC_ANOMALY || e.anomaly_kind > TIME_FROM_PERICENTRE ||
            (e.in_degrees != 0 && e.in_degrees != 1))
            return "the system image's elements give an unknown kind of anomaly or unit of angle";
    if (!(s.length_unit > 0 && std::isfinite(s.length_unit)))
        return "the system image's length unit is not a positive number";
    // The Work File's optional numbers: when given, finite numbers as the
    // reader accepts them; when not, 0.
    const auto unit = [](double v) { return v == 0.0 || (v > 0 && std::isfinite(v)); };
    if (!unit(s.time_unit_days) || !unit(s.length_unit_au) || !unit(s.mass_unit_solar))
        return "the system image's units are not positive numbers";
    if (s.epoch_given && !std::isfinite(s.epoch_jd))
        return "the system image's epoch is not a Julian date";
    return nullptr;
}

System* Read_System_Image(const unsigned char* bytes, size_t size, std::string& error)
{
    System* s = Image_To_System(bytes, size, error);
    if (s == nullptr) return nullptr;
    if (const char* problem = Image_System_Problem(*s)) return Refuse(s, error, problem);
    return s;
}
