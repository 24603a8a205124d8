// The compact Solar System table (solar_table.h): its file, and the Solar
// System on a date from its nearest entry. The file is little-endian binary,
// as every machine the page and the generator run on is: a magic word, the
// counts, the Solar System's shared settings, the span, the message for a
// date outside it, then the entries, each its date and the planets'
// elements, all doubles.
#include "solar_table.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/core.h"
#include "orbits/orbits.h"

// Read_Solar_Table compares the first eight bytes of a file with these, byte for byte, and rejects
// the file unless all eight match.
static const char Table_Magic[8] = {'O', 'R', 'R', 'S', 'O', 'L', '1', '\n'};

namespace {

// Deleter for File_Ptr, so each early return closes the file it opened.
struct File_Closer {
    void operator()(FILE* f) const { std::fclose(f); }
};
typedef std::unique_ptr<FILE, File_Closer> File_Ptr;

// Put and Get succeed only when every byte is moved, so a file that ends partway through a field
// counts as a failure.
bool Put(FILE* f, const void* data, size_t bytes) { return std::fwrite(data, 1, bytes, f) == bytes; }
bool Get(FILE* f, void* data, size_t bytes) { return std::fread(data, 1, bytes, f) == bytes; }

}  // namespace

int Write_Solar_Table(const char* path, const Solar_Table& t, std::string& error)
{
    File_Ptr f(std::fopen(path, "wb"));
    if (f == nullptr) {
        error = std::string("cannot write ") + path;
        return -1;
    }
    // The write order here must be the exact read order in Read_Solar_Table. That order is the
    // four counts, then eight settings, masses, radii, names, message bytes and entries.
    // steps_per_frame is stored as a double and truncated back to an int on reading.
    const int32_t counts[4] = {SOLAR_TABLE_BODIES, BODY_NAME_SIZE, Solar_Table_Entries(t),
                               static_cast<int32_t>(t.outside_message.size())};
    const double settings[8] = {t.step_size,       static_cast<double>(t.steps_per_frame),
                                t.time_unit_days,  t.length_unit_au,
                                t.mass_unit_solar, t.first_jd,
                                t.end_jd,          t.spacing_days};
    bool ok = Put(f.get(), Table_Magic, sizeof Table_Magic) && Put(f.get(), counts, sizeof counts) &&
              Put(f.get(), settings, sizeof settings) && Put(f.get(), t.masses, sizeof t.masses) &&
              Put(f.get(), t.radii, sizeof t.radii) && Put(f.get(), t.names, sizeof t.names) &&
              Put(f.get(), t.outside_message.data(), t.outside_message.size()) &&
              Put(f.get(), t.entries.data(), sizeof(double) * t.entries.size());
    // release() hands the FILE to an explicit fclose, so a failure to flush buffered data is
    // reported and the deleter does not close the file a second time.
    ok = std::fclose(f.release()) == 0 && ok;
    if (!ok) error = std::string("could not write all of ") + path;
    return ok ? 0 : -1;
}

int Read_Solar_Table(const char* path, Solar_Table& t, std::string& error)
{
    File_Ptr f(std::fopen(path, "rb"));
    if (f == nullptr) {
        error = std::string("no Solar System table at ") + path;
        return -1;
    }
    char magic[sizeof Table_Magic];
    int32_t counts[4];
    double settings[8];
    // The counts are checked before anything is sized from them. This caps the allocation at one
    // million entries and a 4096-byte message, and it rejects a table built with other body or
    // name sizes.
    if (!Get(f.get(), magic, sizeof magic) || std::memcmp(magic, Table_Magic, sizeof magic) != 0 ||
        !Get(f.get(), counts, sizeof counts) || counts[0] != SOLAR_TABLE_BODIES || counts[1] != BODY_NAME_SIZE ||
        counts[2] < 1 || counts[2] > 1000000 || counts[3] < 0 || counts[3] > 4096) {
        error = std::string(path) + " is not a Solar System table of this program";
        return -1;
    }
    // The message and entries are read into locals and only moved into `t` once every read has
    // succeeded. masses, radii and names are read straight into `t`, so a file that ends early can
    // leave those changed.
    std::string message(static_cast<size_t>(counts[3]), '\0');
    std::vector<double> entries(static_cast<size_t>(counts[2]) * SOLAR_ENTRY_DOUBLES);
    if (!Get(f.get(), settings, sizeof settings) || !Get(f.get(), t.masses, sizeof t.masses) ||
        !Get(f.get(), t.radii, sizeof t.radii) || !Get(f.get(), t.names, sizeof t.names) ||
        !Get(f.get(), &message[0], message.size()) || !Get(f.get(), entries.data(), sizeof(double) * entries.size())) {
        error = std::string(path) + " ends early";
        return -1;
    }
    // Truncates any name whose bytes in the file do not end in a terminator.
    for (auto& name : t.names) name[BODY_NAME_SIZE - 1] = '\0';
    t.step_size = settings[0];
    t.steps_per_frame = static_cast<int>(settings[1]);
    t.time_unit_days = settings[2];
    t.length_unit_au = settings[3];
    t.mass_unit_solar = settings[4];
    t.first_jd = settings[5];
    t.end_jd = settings[6];
    t.spacing_days = settings[7];
    t.outside_message = message;
    // Swap takes the new entries without copying them.
    t.entries.swap(entries);
    return 0;
}

int Nearest_Solar_Entry(const Solar_Table& t, double jd_tdb)
{
    const int count = Solar_Table_Entries(t);
    int best = 0;
    double best_distance = INFINITY;
    // The entries are evenly spaced but for the last: a guess, then its neighbours.
    const double guess = std::floor((jd_tdb - t.first_jd) / t.spacing_days + 0.5);
    // Clamps the guess to [0, count-1] before the int cast, so dates far outside the table still
    // give a valid index.
    const int around = guess < 0 ? 0 : guess > count - 1 ? count - 1 : static_cast<int>(guess);
    // The entry dates themselves decide among the guess and its two neighbours. The strict < keeps
    // the lower index on a tie, and an empty table returns 0.
    for (int k = around - 1; k <= around + 1; ++k) {
        if (k < 0 || k >= count) continue;
        const double distance = std::fabs(t.entries[static_cast<size_t>(k) * SOLAR_ENTRY_DOUBLES] - jd_tdb);
        if (distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return best;
}

// The Solar System's description at `jd` with the elements rows[1..8], as
// Solar_System_At makes it from DE405.
static int Load_Solar_Elements(System& system, const Solar_Table& t, const double (*rows)[6], double jd)
{
    // Load_System gets an array of pointers into the table's fixed-size names. Row 0, the Sun,
    // stays as the caller left it.
    const char* names[SOLAR_TABLE_BODIES];
    for (int i = 0; i < SOLAR_TABLE_BODIES; ++i) names[i] = t.names[i];
    System_Description d;
    d.bodies = SOLAR_PLANETS;
    d.step_size = t.step_size;
    d.steps_per_frame = t.steps_per_frame;
    d.masses = t.masses;
    d.elements = rows;
    d.radii = t.radii;
    d.names = names;
    d.time_unit_days = t.time_unit_days;
    d.name = "Sun";
    d.frame = FRAME_HELIOCENTRIC;
    d.epoch_given = true;
    d.epoch_jd = jd;
    d.length_unit_au = t.length_unit_au;
    d.mass_unit_solar = t.mass_unit_solar;
    const int result = Load_System(system, d);
    if (result != READ_CONFIG_OK) return result;
    // Any Build_States result other than 1 is reported as out of memory.
    return Build_States(system) == 1 ? READ_CONFIG_OK : READ_CONFIG_NO_MEMORY;
}

int Solar_System_From_Table(System& system, const Solar_Table& t, double jd_tdb)
{
    // The negated test also treats a NaN date as outside the span.
    if (!(jd_tdb >= t.first_jd && jd_tdb < t.end_jd) || Solar_Table_Entries(t) == 0) return EPHEMERIS_OUTSIDE_SPAN;
    const int k = Nearest_Solar_Entry(t, jd_tdb);
    const double* entry = &t.entries[static_cast<size_t>(k) * SOLAR_ENTRY_DOUBLES];
    double rows[SOLAR_TABLE_BODIES][6] = {};
    for (int i = 1; i <= SOLAR_PLANETS; ++i)
        for (int c = 0; c < 6; ++c) rows[i][c] = entry[1 + 6 * (i - 1) + c];
    const double entry_jd = entry[0];
    // An exact hit on an entry's date needs no integration.
    if (jd_tdb == entry_jd) return Load_Solar_Elements(system, t, rows, jd_tdb);

    // From the entry to the date in equal steps no longer than the
    // Solar System's own, backward when the date comes first.
    System_Ptr from(Create_System(0));
    if (from == nullptr) return READ_CONFIG_NO_MEMORY;
    int result = Load_Solar_Elements(*from, t, rows, entry_jd);
    if (result != READ_CONFIG_OK) return result;
    // span is in the system's time units, and its sign sets the direction. A span of 10.5 with
    // step 1 gives 11 steps of about 0.9545 each.
    const double span = (jd_tdb - entry_jd) / t.time_unit_days;
    const double steps = std::ceil(std::fabs(span) / t.step_size);
    // Output buffer for the integrated state, sized like the loaded system's own.
    std::vector<double> state(from->Current_State, from->Current_State + from->state_length);
    Integrator_Advance(*from, from->Current_State, static_cast<int>(steps), span / steps, state.data());

    double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(*from, state.data(), FRAME_HELIOCENTRIC, relative, pair_mu);
    for (int i = 1; i <= SOLAR_PLANETS; ++i) {
        Orbit_Elements e;
        // A failed conversion for any planet returns before `system` is touched.
        if (State_To_Elements(relative[i], relative[i] + 3, pair_mu[i], e) != 0) return EPHEMERIS_FAILED;
        // Same column order as the entries: a, e, incl, M, om, Om.
        const double row[6] = {e.Sema, e.Ecce, e.Incl, e.Mean, e.omeg, e.Omeg};
        for (int c = 0; c < 6; ++c) rows[i][c] = row[c];
    }
    // The date asked for becomes the epoch of the new elements.
    return Load_Solar_Elements(system, t, rows, jd_tdb);
}
