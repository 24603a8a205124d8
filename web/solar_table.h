// The Solar System on any date from 1960 to 2060 without the 60 MB DE405
// table: a compact table of the built-in Solar System's descriptions (each
// planet's osculating heliocentric elements, as Solar_System_At gives them
// from DE405) every few tens of days, made at build time by
// make-web-ephemeris, and the N-body integration from the nearest entry to
// the date asked for. The page reads the table; the generator writes it and,
// with the same code, measures how far the result lies from DE405.
#ifndef ORRERY_WEB_SOLAR_TABLE_H
#define ORRERY_WEB_SOLAR_TABLE_H

#include <string>
#include <vector>

#include "core/system.h"
#include "scenario/scenario.h"

enum { SOLAR_TABLE_BODIES = SOLAR_PLANETS + 1 };  // the Sun first

struct Solar_Table {
    // What every Solar System of the program shares (Solar_System_At).
    double masses[SOLAR_TABLE_BODIES] = {};
    double radii[SOLAR_TABLE_BODIES] = {};
    char names[SOLAR_TABLE_BODIES][BODY_NAME_SIZE] = {};
    double step_size = 0.0;
    int steps_per_frame = 0;
    double time_unit_days = 0.0;
    double length_unit_au = 0.0;
    double mass_unit_solar = 0.0;
    // The span of dates, Julian dates TDB: first <= jd < end.
    double first_jd = 0.0, end_jd = 0.0;
    double spacing_days = 0.0;
    std::string outside_message;  // what a date outside the span is told
    // Per entry: its Julian date TDB, then the six elements (a e incl M om
    // Om, degrees) of planets 1..8.
    std::vector<double> entries;
};
enum { SOLAR_ENTRY_DOUBLES = 1 + 6 * SOLAR_PLANETS };

// 0, or -1 with the reason in `error`.
int Write_Solar_Table(const char* path, const Solar_Table& table, std::string& error);
int Read_Solar_Table(const char* path, Solar_Table& table, std::string& error);

inline int Solar_Table_Entries(const Solar_Table& table)
{
    return static_cast<int>(table.entries.size() / SOLAR_ENTRY_DOUBLES);
}

// The entry nearest to the Julian date TDB.
int Nearest_Solar_Entry(const Solar_Table& table, double jd_tdb);

// Loads into `system` the Solar System at the Julian date TDB: entry k's
// elements made into a state, integrated with the Solar System's own model
// and integrator to the date in steps of at most its step, and made into
// elements again at the date, the date the epoch; then loaded as
// Load_System loads the desktop's Solar System on a date, with its states
// built. 0; EPHEMERIS_OUTSIDE_SPAN for a date outside the table; or a
// Read_Config code.
int Solar_System_From_Table(System& system, const Solar_Table& table, double jd_tdb);

#endif
